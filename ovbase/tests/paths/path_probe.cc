// A library that asks the path service from inside a shared object, as the kit does when a host
// program loads it.
#include <string>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/path_service.h"
#include "extension/path_util.h"

extern "C" __attribute__((visibility("default"))) const char* OvPathProbeExecutableDirectory() {
  static const std::string directory = obase::GetExecutableDirectory();
  return directory.c_str();
}

extern "C" __attribute__((visibility("default"))) const char* OvPathProbeModuleDirectory() {
  static const std::string directory = [] {
    base::FilePath path;
    return base::PathService::Get(base::DIR_MODULE, &path) ? path.value() : std::string();
  }();
  return directory.c_str();
}
