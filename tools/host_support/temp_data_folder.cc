#include "temp_data_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/utf.h"

namespace host_support {

TempDataFolder::TempDataFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  // Set but empty names no folder: refused, never taken as unset (/tmp).
  if (base && !*base) {
    error_ = "TMPDIR is set but empty: it names no folder for the data folder";
    return;
  }
  std::string pattern = std::string(base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(&pattern[0])) {
    path_ = pattern;
  } else {
    error_ =
        "cannot make a data folder " + common::EscapedBytes(pattern) + ": " + std::strerror(errno);
  }
}

TempDataFolder::~TempDataFolder() {
  if (path_.empty()) return;
  // Links inside are removed, never followed.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace host_support
