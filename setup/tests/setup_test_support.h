#pragma once

// Shared fixtures of the installer application's tests: a scope whose every folder lies inside one
// temp folder, and text helpers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/known_folders/known_folders.h"
#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "testing/temp_dir.h"

namespace setup_test {

namespace fs = std::filesystem;

// The registry hives of the current scope's known folders.
inline platform::RegistryStore Store() {
  return platform::RegistryStore(
      platform::DefaultRegistryLocation(*platform::CurrentKnownFolders()));
}

// Writes the file, making its folder first.
inline bool WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  return ov_testing::WriteFile(path, text);
}

// The installer's own conversions, for the UTF-16 its interfaces take and give. A test's own text
// is UTF-8: one that is not fails the test where it is converted.
inline std::string U8(const std::u16string& text) { return obase::UTF16ToUTF8(text); }
inline std::u16string U16(const std::string& text) {
  const std::optional<std::u16string> wide = obase::UTF8ToUTF16(text);
  EXPECT_TRUE(wide.has_value()) << "not UTF-8: " << testing::PrintToString(text);
  return wide.value_or(u"");
}

// Every folder of the install (system or user scope) inside one temp folder; the process-wide
// install data starts empty.
class ScopedInstallScope {
 public:
  ScopedInstallScope(const std::string& root, bool system, const std::string& sudo_uid = "") {
    platform::FolderEnvironment env;
    env.euid = geteuid();
    env.scope = system ? "system" : "user";
    env.system_prefix = root + "/sys";
    env.home = root + "/home";
    env.xdg_data_home = root + "/home/.local/share";
    env.xdg_config_home = root + "/home/.config";
    env.sudo_uid = sudo_uid;
    // As sudo is run in the user's own session, whose login uid is theirs.
    if (!sudo_uid.empty()) env.login_uid = static_cast<uid_t>(std::stoul(sudo_uid));
    fs::create_directories(env.xdg_data_home);
    fs::create_directories(env.xdg_config_home);
    platform::SetKnownFoldersForTesting(env);
    ResetSetupDataForTesting();
  }
  ~ScopedInstallScope() {
    platform::SetKnownFoldersForTesting(std::nullopt);
    ResetSetupDataForTesting();
  }
};

}  // namespace setup_test
