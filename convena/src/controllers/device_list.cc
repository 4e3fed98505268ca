#include "controllers/device_list.h"

#include <memory>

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

// The engine may fill the whole buffer: the text ends at its last byte at the latest.
struct DeviceText {
  char bytes[ovrtc::kMaxDeviceIdLength] = {};
  std::string text() {
    bytes[sizeof(bytes) - 1] = '\0';
    return bytes;
  }
};

}  // namespace

std::list<OVDeviceInfo> ReadDeviceList(ovrtc::IDeviceCollection* list, DeviceListKind kind) {
  std::list<OVDeviceInfo> devices;
  if (!list) return devices;
  std::unique_ptr<ovrtc::IDeviceCollection, ReleaseList> owned(list);
  const uint16_t count = list->getCount();
  for (uint16_t index = 0; index < count; ++index) {
    DeviceText id;
    DeviceText name;
    if (list->getDevice(index, id.bytes, name.bytes) != 0) continue;
    OVDeviceInfo device;
    device.deviceName = name.text();
    device.devicePath = id.text();
    int type = 0;
    bool unavailable = false;
    bool is_default = false;
    const int info = list->getDeviceInfo(index, &type, &unavailable, &is_default);
    if (kind == DeviceListKind::kCapture) {
      device.type = info == 0 ? type : 0;
    } else {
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
    devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace ovroom
