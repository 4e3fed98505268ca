/*
 * Builds the device settings from environment variables and built-in defaults, and keeps one
 * process-wide copy behind a mutex. DeviceSettingsFromEnvironment doesn't report a bad value but
 * falls back to the default, while DeviceEnvironmentProblem reads the same variables again and
 * says which one cannot be used. The shared copy is created at the first GetDeviceSettings or
 * SetDeviceSettings call, so a change of the environment after that has no effect on it.
 */
#include "device/device_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/path_service.h"
#include "common/utf.h"
#include "platform/fsutil/file_lock.h"

namespace ovdev {
namespace {

// The key is assembled from four words at run time, as the store has always done.
constexpr uint32_t kRecordKeyWords[4] = {0x6A3F1C52u, 0x9B07E4D1u, 0x25C8F06Eu, 0xD41B7A93u};

// The folder variable's value; `fallback` when unset, or set to a value that is no absolute
// folder (refused by DeviceEnvironmentProblem before the kit starts).
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value && value[0] == '/') ? std::string(value) : fallback;
}

// The folder variables, read as absolute folders.
constexpr const char* kFolderVariables[] = {"OV_COMMON_APPDATA_DIR", "OV_LOCK_DIR",
                                            "OV_MACHINE_ROOT"};

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes to `key` only after all 32 digits have been read, so a null, short or malformed text
// leaves the caller's value as it was. The pair "1F" gives 1 * 16 + 15 = 31.
bool ParseKey(const char* text, std::array<uint8_t, 16>* key) {
  if (!text) return false;
  std::string hex(text);
  if (hex.size() != 32) return false;
  std::array<uint8_t, 16> parsed{};
  for (size_t i = 0; i < 16; ++i) {
    int high = HexValue(hex[2 * i]);
    int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<uint8_t>(high * 16 + low);
  }
  *key = parsed;
  return true;
}

// The machine-wide folder every user shares, as the path service maps the Windows one.
std::string CommonAppDataFolder() {
  base::FilePath folder;
  return base::PathService::Get(base::DIR_COMMON_APP_DATA, &folder) ? folder.value()
                                                                    : std::string();
}

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

DeviceSettings& CurrentSettings() {
  // Callers must hold SettingsMutex, since they read or assign the object through the returned
  // reference. Leaving it allocated keeps it usable for code that still runs during static
  // destruction.
  static auto* const settings = new DeviceSettings(DeviceSettingsFromEnvironment());  // never freed
  return *settings;
}

}  // namespace

std::array<uint8_t, 16> DefaultRecordKey() {
  std::array<uint8_t, 16> key{};
  for (size_t word = 0; word < 4; ++word) {
    for (size_t byte = 0; byte < 4; ++byte) {
      // Takes the least significant byte of a word first, whatever the byte order of the host: the
      // lowest byte of word 1 lands at index 4, its highest at index 7. Another order would give a
      // different key and make existing records unreadable.
      key[word * 4 + byte] = static_cast<uint8_t>(kRecordKeyWords[word] >> (8 * byte));
    }
  }
  return key;
}

DeviceSettings DeviceSettingsFromEnvironment() {
  DeviceSettings settings;
  settings.common_app_data_dir = EnvOr("OV_COMMON_APPDATA_DIR", CommonAppDataFolder());
  std::string default_lock_dir =
      IsDirectory("/run/lock") ? std::string("/run/lock") : EnvOr("TMPDIR", "/tmp");
  settings.lock_dir = EnvOr("OV_LOCK_DIR", default_lock_dir);
  settings.lock_timeout = platform::kMachineLockTimeout;
  settings.machine_root = EnvOr("OV_MACHINE_ROOT", "/");
  settings.record_key = DefaultRecordKey();
  // The result can be ignored: when the variable is unset or malformed, ParseKey leaves the
  // default key assigned just above, so that assignment has to come first.
  ParseKey(std::getenv("OV_DEVICE_RECORD_KEY"), &settings.record_key);
  return settings;
}

std::string DeviceEnvironmentProblem() {
  for (const char* name : kFolderVariables) {
    const char* value = std::getenv(name);
    if (!value) continue;
    if (!*value) return std::string(name) + " is set but empty: it names no folder";
    if (value[0] != '/') {
      return std::string(name) + " is \"" + common::EscapedBytes(value) +
             "\": not an absolute path";
    }
  }
  // Without OV_LOCK_DIR and /run/lock, the locks go to the temp folder TMPDIR names.
  const char* temp = std::getenv("TMPDIR");
  // An empty TMPDIR is refused here too, because its first character is the terminator and not a
  // slash. OV_LOCK_DIR, when set, has already passed the loop above.
  if (!std::getenv("OV_LOCK_DIR") && !IsDirectory("/run/lock") && temp && temp[0] != '/') {
    return std::string("TMPDIR is \"") + common::EscapedBytes(temp) +
           "\", which the kit's lock files would go to: not an absolute path";
  }
  const char* key = std::getenv("OV_DEVICE_RECORD_KEY");
  std::array<uint8_t, 16> parsed{};
  if (key && !ParseKey(key, &parsed)) {
    return std::string("OV_DEVICE_RECORD_KEY is \"") + common::EscapedBytes(key) +
           "\": it takes 32 hexadecimal digits";
  }
  return "";
}

DeviceSettings GetDeviceSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return CurrentSettings();
}

void SetDeviceSettings(const DeviceSettings& settings) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  // If this is the first use, the settings are still read from the environment and then
  // overwritten as a whole, so a caller changing one field should start from GetDeviceSettings.
  CurrentSettings() = settings;
}

}  // namespace ovdev
