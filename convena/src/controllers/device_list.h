// Reading the media engine's device lists into the host's device records.
#pragma once

#include <list>
#include <string>

#include "iov_room_audio_controller.h"
#include "ovrtc/ovrtc_engine.h"

namespace ovroom {

enum class DeviceListKind { kPlayout, kRecord, kCapture };

// Every entry of `list` whose identifier and name can be read, in the engine's order, each
// logged as "<Kind> devices, device name: ..."; releases the list. Audio entries carry the
// engine's flags and type; camera entries only the type (0 when it cannot be read).
std::list<OVDeviceInfo> ReadDeviceList(ovrtc::IDeviceCollection* list, DeviceListKind kind);

// The engine's answer `code` to a request for the current device, which wrote `id`: on success the
// id goes into `device_path`. An id that fills its whole buffer without an end is not taken (it
// would be cut): logged, and kErrFailed.
int TakeCurrentDeviceId(int code, const char (&id)[ovrtc::kMaxDeviceIdLength],
                        std::string* device_path);

}  // namespace ovroom
