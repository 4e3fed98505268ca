/*
 * Serves the audio and video device calls from the device lists held in the shared State(). Each
 * manager call goes through RecordCall first, and a nonzero code from it ends the call before
 * anything is checked or changed. Enumeration hands out a copied list, while choosing a device
 * checks the id against the list as it stands at that moment. Chosen ids, volumes and mute flags
 * stay in the manager under its own mutex, which the small Set and Get helpers lock for the public
 * methods.
 */
#include "device_managers.h"

#include <algorithm>
#include <vector>

#include "common/fixed_field.h"
#include "standin_state.h"

namespace ovrtc {
namespace internal {
namespace {

using standin::DeviceFixture;
using standin::DeviceKind;

// Copies the list under the state's mutex, so callers can walk it after the lock is gone. The enum
// value is the array index: kRecord 0, kPlayout 1, kCapture 2.
std::vector<DeviceFixture> DevicesOf(DeviceKind kind) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.devices[static_cast<int>(kind)];
}

// The first entry flagged isDefault wins, even if a later one is flagged too; with no flag the
// head of the list is taken, and an empty list gives an empty id.
std::string DefaultDeviceId(DeviceKind kind) {
  std::vector<DeviceFixture> devices = DevicesOf(kind);
  for (const DeviceFixture& device : devices)
    if (device.isDefault) return device.id;
  return devices.empty() ? std::string() : devices.front().id;
}

bool IsKnownDevice(DeviceKind kind, const char* id) {
  // Comparing a std::string with a null pointer is undefined, so null is turned away before the
  // search.
  if (!id) return false;
  std::vector<DeviceFixture> devices = DevicesOf(kind);
  return std::any_of(devices.begin(), devices.end(),
                     [&](const DeviceFixture& device) { return device.id == id; });
}

// A snapshot of one list, deleted by release().
class DeviceCollection : public IDeviceCollection {
 public:
  explicit DeviceCollection(std::vector<DeviceFixture> devices) : devices_(std::move(devices)) {}

  uint16_t getCount() override { return static_cast<uint16_t>(devices_.size()); }
  int getDevice(uint16_t index, char device_id[kMaxDeviceIdLength],
                char device_name[kMaxDeviceIdLength]) override {
    if (index >= devices_.size() || !device_id || !device_name) return kErrInvalidArgument;
    // The && stops at an id that does not fit, and the name buffer is then left as the caller
    // passed it.
    const bool whole = CopyDeviceText(devices_[index].id, device_id) &&
                       CopyDeviceText(devices_[index].name, device_name);
    return whole ? 0 : kErrFailed;
  }
  int getDeviceInfo(uint16_t index, int* type, bool* unavailable, bool* is_default) override {
    if (index >= devices_.size()) return kErrInvalidArgument;
    if (type) *type = devices_[index].type;
    if (unavailable) *unavailable = devices_[index].unavailable;
    if (is_default) *is_default = devices_[index].isDefault;
    return 0;
  }
  void release() override { delete this; }

 private:
  // The private destructor leaves release() as the way to end the object, which must therefore
  // come from new.
  ~DeviceCollection() override = default;
  std::vector<DeviceFixture> devices_;
};

// Stores the id last, so a scripted failure or an unknown id keeps the earlier choice.
// IsKnownDevice has let go of the state's mutex before the manager's own is taken, so the two are
// not nested.
int SetChosen(const char* call, DeviceKind kind, const char* id, std::mutex& mutex,
              std::string* chosen) {
  int code = RecordCall(call, ArgText(id));
  if (code != 0) return code;
  if (!IsKnownDevice(kind, id)) return kErrInvalidArgument;
  std::lock_guard<std::mutex> hold(mutex);
  *chosen = id;
  return 0;
}

// `chosen` is bound by reference and read only once the mutex is held. The buffer must have
// kMaxDeviceIdLength bytes.
int GetChosen(const char* call, char* buffer, std::mutex& mutex, const std::string& chosen) {
  int code = RecordCall(call, "");
  if (code != 0) return code;
  if (!buffer) return kErrInvalidArgument;
  std::lock_guard<std::mutex> hold(mutex);
  return CopyDeviceText(chosen, buffer) ? 0 : kErrFailed;
}

// T is deduced from both the field and the value, so the two must have the same type.
template <typename T>
int SetValue(const char* call, const std::string& args, std::mutex& mutex, T* field, T value) {
  int code = RecordCall(call, args);
  if (code != 0) return code;
  std::lock_guard<std::mutex> hold(mutex);
  *field = value;
  return 0;
}

template <typename T>
int GetValue(const char* call, std::mutex& mutex, const T& field, T* out) {
  int code = RecordCall(call, "");
  if (code != 0) return code;
  if (!out) return kErrInvalidArgument;
  std::lock_guard<std::mutex> hold(mutex);
  *out = field;
  return 0;
}

}  // namespace

bool CopyDeviceText(const std::string& text, char* buffer) {
  return common::CopyToFixedField(text, buffer, kMaxDeviceIdLength);
}

// The choices are made once, here: a list set later changes what is enumerated but not the
// remembered ids. DefaultDeviceId locks the state's mutex, so the code building a manager must not
// hold it.
AudioDeviceManager::AudioDeviceManager()
    : playout_device_(DefaultDeviceId(DeviceKind::kPlayout)),
      record_device_(DefaultDeviceId(DeviceKind::kRecord)) {}

// Null stands for a scripted failure; an empty device list still gives a collection, with count 0.
// The caller frees it with release().
IDeviceCollection* AudioDeviceManager::enumeratePlayoutDevices() {
  if (RecordCall("enumeratePlayoutDevices", "") != 0) return nullptr;
  return new DeviceCollection(DevicesOf(DeviceKind::kPlayout));
}

IDeviceCollection* AudioDeviceManager::enumerateRecordDevices() {
  if (RecordCall("enumerateRecordDevices", "") != 0) return nullptr;
  return new DeviceCollection(DevicesOf(DeviceKind::kRecord));
}

int AudioDeviceManager::setPlayoutDevice(const char* device_id) {
  return SetChosen("setPlayoutDevice", DeviceKind::kPlayout, device_id, mutex_, &playout_device_);
}

int AudioDeviceManager::getPlayoutDevice(char device_id[kMaxDeviceIdLength]) {
  return GetChosen("getPlayoutDevice", device_id, mutex_, playout_device_);
}

int AudioDeviceManager::setRecordDevice(const char* device_id) {
  return SetChosen("setRecordDevice", DeviceKind::kRecord, device_id, mutex_, &record_device_);
}

int AudioDeviceManager::getRecordDevice(char device_id[kMaxDeviceIdLength]) {
  return GetChosen("getRecordDevice", device_id, mutex_, record_device_);
}

int AudioDeviceManager::setRecordDeviceVolume(uint32_t volume) {
  return SetValue("setRecordDeviceVolume", std::to_string(volume), mutex_, &record_volume_, volume);
}

int AudioDeviceManager::getRecordDeviceVolume(uint32_t* volume) {
  return GetValue("getRecordDeviceVolume", mutex_, record_volume_, volume);
}

int AudioDeviceManager::setPlayoutDeviceVolume(uint32_t volume) {
  return SetValue("setPlayoutDeviceVolume", std::to_string(volume), mutex_, &playout_volume_,
                  volume);
}

int AudioDeviceManager::getPlayoutDeviceVolume(uint32_t* volume) {
  return GetValue("getPlayoutDeviceVolume", mutex_, playout_volume_, volume);
}

int AudioDeviceManager::setPlayoutDeviceMute(bool mute) {
  return SetValue("setPlayoutDeviceMute", std::to_string(mute), mutex_, &playout_mute_, mute);
}

int AudioDeviceManager::getPlayoutDeviceMute(bool* mute) {
  return GetValue("getPlayoutDeviceMute", mutex_, playout_mute_, mute);
}

int AudioDeviceManager::setRecordDeviceMute(bool mute) {
  return SetValue("setRecordDeviceMute", std::to_string(mute), mutex_, &record_mute_, mute);
}

int AudioDeviceManager::getRecordDeviceMute(bool* mute) {
  return GetValue("getRecordDeviceMute", mutex_, record_mute_, mute);
}

int AudioDeviceManager::adjustRecordingSignalVolume(uint32_t volume) {
  int code = RecordCall("adjustRecordingSignalVolume", std::to_string(volume));
  if (code != 0) return code;
  // 100 is accepted and 101 refused; the attempt is recorded either way, and the value is not
  // kept.
  return volume > 100 ? kErrInvalidArgument : 0;
}

int AudioDeviceManager::adjustPlaybackSignalVolume(uint32_t volume) {
  return RecordCall("adjustPlaybackSignalVolume", std::to_string(volume));
}

int AudioDeviceManager::startRecordDeviceTest(uint64_t indication_interval_ms) {
  return RecordCall("startRecordDeviceTest", std::to_string(indication_interval_ms));
}

int AudioDeviceManager::stopRecordDeviceTest() { return RecordCall("stopRecordDeviceTest", ""); }

int AudioDeviceManager::startPlayoutDeviceTest(const char* media_file) {
  return RecordCall("startPlayoutDeviceTest", ArgText(media_file));
}

int AudioDeviceManager::stopPlayoutDeviceTest() { return RecordCall("stopPlayoutDeviceTest", ""); }

VideoDeviceManager::VideoDeviceManager() : device_(DefaultDeviceId(DeviceKind::kCapture)) {}

IDeviceCollection* VideoDeviceManager::enumerateCaptureDevices() {
  if (RecordCall("enumerateCaptureDevices", "") != 0) return nullptr;
  return new DeviceCollection(DevicesOf(DeviceKind::kCapture));
}

int VideoDeviceManager::setDevice(const char* device_id) {
  return SetChosen("setDevice", DeviceKind::kCapture, device_id, mutex_, &device_);
}

int VideoDeviceManager::getDevice(char device_id[kMaxDeviceIdLength]) {
  return GetChosen("getDevice", device_id, mutex_, device_);
}

}  // namespace internal
}  // namespace ovrtc
