#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace ovdev {

// Where the device identity keeps and reads its facts. Read once from the environment, then
// changeable by the host (and by tests) through SetDeviceSettings.
struct DeviceSettings {
  // The machine-wide application data folder holding "OrvaleWinDev/isc.dat", one that every
  // user may add to. Environment: OV_COMMON_APPDATA_DIR; default the path service's common
  // application data folder ("/var/tmp").
  std::string common_app_data_dir;
  // Folder of the lock files that stand in for the named mutexes.
  // Environment: OV_LOCK_DIR; default "/run/lock", else the temp folder.
  std::string lock_dir;
  // How long one named mutex is waited for, and how long after its start one lookup of the id
  // stops waiting for its named mutexes (any local user can hold one forever). Default
  // platform::kMachineLockTimeout; not read from the environment.
  std::chrono::milliseconds lock_timeout;
  // Root below which sysfs, DMI and /etc are read. Device ioctls are only issued when this is
  // "/", since a fake tree has no kernel behind it. Environment: OV_MACHINE_ROOT; default "/".
  std::string machine_root;
  // AES-128 key of the id store's record cipher. Every process sharing the store must use the
  // same one. Environment: OV_DEVICE_RECORD_KEY (32 hexadecimal digits); default built in.
  std::array<uint8_t, 16> record_key;
};

// The settings as read from the environment, without any change made by SetDeviceSettings. A
// variable whose value cannot be used (DeviceEnvironmentProblem) leaves its default in place: the
// kit's initialize refuses to start then, so the default is never used for it.
DeviceSettings DeviceSettingsFromEnvironment();
// Why a variable above is set to a value that cannot be used, naming it and its value
// (common::EscapedBytes): a folder that is empty or not an absolute path, a record key that is not
// 32 hexadecimal digits. Empty when every one set can be used as given.
std::string DeviceEnvironmentProblem();
// The settings in force (a copy; safe from any thread).
DeviceSettings GetDeviceSettings();
void SetDeviceSettings(const DeviceSettings& settings);

// The record key the store has always used: the default of `record_key`.
std::array<uint8_t, 16> DefaultRecordKey();

}  // namespace ovdev
