#include "bench/machine_folders.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace ov_bench {
namespace {

// Makes `folder` with mode 1777 (chmod: the umask would narrow mkdir's mode) and points `variable`
// at it, unless the variable names a folder already.
void UseFolderUnlessNamed(const char* variable, const std::string& folder) {
  const char* named = getenv(variable);
  if (named && *named) return;
  if (mkdir(folder.c_str(), 0700) != 0 || chmod(folder.c_str(), 01777) != 0 ||
      setenv(variable, folder.c_str(), 1) != 0) {
    std::perror(folder.c_str());
    std::exit(1);
  }
}

}  // namespace

ThrowAwayMachineFolders::ThrowAwayMachineFolders() {
  UseFolderUnlessNamed("OV_COMMON_APPDATA_DIR", folder_.Child("common"));
  UseFolderUnlessNamed("OV_LOCK_DIR", folder_.Child("locks"));
}

}  // namespace ov_bench
