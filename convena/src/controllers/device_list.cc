/*
 * Copies the engine's device collection into the host's own list, and checks the text of a current
 * device id the same way. A faulty entry is dropped on its own, so the list can be shorter than
 * the engine's count.
 */
#include "controllers/device_list.h"

#include <memory>
#include <optional>

#include "common/fixed_field.h"
#include "kit_log.h"

namespace ovroom {

namespace {

const char* KindText(DeviceListKind kind) {
  switch (kind) {
    case DeviceListKind::kPlayout:
      return "Playout";
    case DeviceListKind::kRecord:
      return "Record";
    case DeviceListKind::kCapture:
      break;
  }
  return "Capture";
}

struct ReleaseList {
  void operator()(ovrtc::IDeviceCollection* list) const { list->release(); }
};

// A buffer the engine writes a device text into; a text it fills without an end reads as none.
struct DeviceText {
  // Zero-filled, so a text the engine leaves untouched ends at its first byte.
  char bytes[ovrtc::kMaxDeviceIdLength] = {};
  std::optional<std::string> text() const { return common::ReadFixedField(bytes); }
};

}  // namespace

std::list<OVDeviceInfo> ReadDeviceList(ovrtc::IDeviceCollection* list, DeviceListKind kind) {
  std::list<OVDeviceInfo> devices;
  if (!list) return devices;
  // Ownership passes here: the collection is released on every way out, and the caller must not
  // use it afterwards.
  std::unique_ptr<ovrtc::IDeviceCollection, ReleaseList> owned(list);
  const uint16_t count = list->getCount();
  for (uint16_t index = 0; index < count; ++index) {
    DeviceText id;
    DeviceText name;
    if (list->getDevice(index, id.bytes, name.bytes) != 0) continue;
    const std::optional<std::string> id_text = id.text();
    const std::optional<std::string> name_text = name.text();
    if (!id_text || !name_text) {
      // When both texts are unterminated, the log names the id.
      KIT_LOG(ALOG_LEVEL_ERROR) << KindText(kind) << " device " << static_cast<uint32_t>(index)
                                << ": the engine's " << (id_text ? "name" : "id")
                                << " fills its buffer without an end; the device is left out."
                                << ALOGEnd();
      continue;
    }
    OVDeviceInfo device;
    device.deviceName = *name_text;
    device.devicePath = *id_text;
    int type = 0;
    bool unavailable = false;
    bool is_default = false;
    const int info = list->getDeviceInfo(index, &type, &unavailable, &is_default);
    if (kind == DeviceListKind::kCapture) {
      // A camera stays listed even if its details can't be read, then with type 0; its unavailable
      // and default flags are never copied from the engine.
      device.type = info == 0 ? type : 0;
    } else {
      // Playout and record devices need their details: without them the entry is left out.
      if (info != 0) continue;
      device.type = type;
      device.unavailable = unavailable;
      device.isDefault = is_default;
    }
    KIT_LOG(ALOG_LEVEL_INFO) << KindText(kind) << " devices, device name: " << device.deviceName
                             << ", device path: " << device.devicePath
                             << ", is default: " << device.isDefault
                             << ", unavailable: " << device.unavailable << ", type: " << device.type
                             << ALOGEnd();
    // Moved only after the log line above has read the texts.
    devices.push_back(std::move(device));
  }
  return devices;
}

// An engine error passes through unchanged. With code 0 but an id lacking its end, the result is
// kErrFailed; device_path is written only when 0 is returned.
int TakeCurrentDeviceId(int code, const char (&id)[ovrtc::kMaxDeviceIdLength],
                        std::string* device_path) {
  if (code != 0) return code;
  const std::optional<std::string> text = common::ReadFixedField(id);
  if (!text) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "The engine's current device id fills its buffer without an end."
                              << ALOGEnd();
    return ovrtc::kErrFailed;
  }
  *device_path = *text;
  return 0;
}

}  // namespace ovroom
