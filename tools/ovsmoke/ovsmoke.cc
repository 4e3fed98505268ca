// Loads the built convena and steadi libraries as a host would and prints what they export.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf_exports.h"

namespace {

bool Probe(const std::string& path) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "ovsmoke: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  std::vector<std::string> names;
  std::string error;
  const bool read = ovsmoke::ReadExportedFunctions(path, &names, &error);
  if (!read) std::fprintf(stderr, "ovsmoke: %s\n", error.c_str());
  std::printf("%s: loaded, %zu exported function(s)\n", path.c_str(), names.size());
  for (const auto& name : names)
    std::printf("  %s%s\n", name.c_str(), dlsym(module, name.c_str()) ? "" : " (not resolvable)");
  dlclose(module);
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> libraries;
  for (int i = 1; i < argc; ++i) libraries.emplace_back(argv[i]);
  if (libraries.empty()) {
    libraries = {std::string(OV_LIBRARY_DIR) + "/libconvena.so",
                 std::string(OV_LIBRARY_DIR) + "/libsteadi.so"};
  }
  bool ok = true;
  for (const auto& path : libraries) ok = Probe(path) && ok;
  return ok ? 0 : 1;
}
