#include "testing/kept_libraries.h"

#include <dlfcn.h>
#include <link.h>

namespace ov_testing {

std::vector<std::string> LoadedLibraries() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && info->dlpi_name[0])
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

void KeepLoadedLibrariesLoaded() {
  // Opened outside dl_iterate_phdr's callback, which holds the loader's lock. RTLD_NOLOAD opens
  // nothing new; RTLD_NODELETE marks the loaded object never to be unloaded (the handle's
  // reference is left open too).
  for (const std::string& name : LoadedLibraries())
    dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace ov_testing
