// Reading the media engine's device lists into the host's device records.
#pragma once

#include <list>

#include "iov_room_audio_controller.h"
#include "ovrtc/ovrtc_engine.h"

namespace ovroom {

enum class DeviceListKind { kPlayout, kRecord, kCapture };

// Every entry of `list` whose identifier and name can be read, in the engine's order, each
// logged as "<Kind> devices, device name: ..."; releases the list. Audio entries carry the
// engine's flags and type; camera entries only the type (0 when it cannot be read).
std::list<OVDeviceInfo> ReadDeviceList(ovrtc::IDeviceCollection* list, DeviceListKind kind);

}  // namespace ovroom
