#include "temp_data_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace host_support {

TempDataFolder::TempDataFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(&pattern[0])) {
    path_ = pattern;
  } else {
    error_ = "cannot make a data folder " + pattern + ": " + std::strerror(errno);
  }
}

TempDataFolder::~TempDataFolder() {
  if (path_.empty()) return;
  // Links inside are removed, never followed.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace host_support
