#pragma once

// Shared fixtures of the installer application's tests: temp folders and a scope whose every
// folder lies inside one.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/known_folders/known_folders.h"
#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"

namespace setup_test {

namespace fs = std::filesystem;

class TempFolder {
 public:
  // Under $TMPDIR, or under /tmp (reachable by other users) when `shared`.
  explicit TempFolder(bool shared = false) {
    const char* base = shared ? nullptr : getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vokinst-test.XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : "";
    if (shared && !path_.empty()) chmod(path_.c_str(), 0755);
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  // Whether programs may run from this folder (a noexec /tmp forbids it).
  bool AllowsPrograms() const {
    struct statvfs info;
    return statvfs(path_.c_str(), &info) == 0 && (info.f_flag & ST_NOEXEC) == 0;
  }
  std::string Child(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The registry hives of the current scope's known folders.
inline platform::RegistryStore Store() {
  return platform::RegistryStore(
      platform::DefaultRegistryLocation(*platform::CurrentKnownFolders()));
}

inline bool WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string U8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

inline std::u16string U16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c = b;
    size_t n = b < 0x80 ? 0 : b < 0xE0 ? 1 : 2;
    if (n == 1) c = b & 0x1F;
    if (n == 2) c = b & 0x0F;
    for (size_t k = 1; k <= n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(static_cast<char16_t>(c));
    i += n + 1;
  }
  return out;
}

// Waits until `done` holds or ten seconds pass.
template <typename Predicate>
bool WaitFor(Predicate done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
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
