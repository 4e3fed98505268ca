// Loads the held-block library, has it make its block and unloads it again, as Mesa loads and
// unloads its GL driver under the OpenGL tests; with --keep, the libraries it loaded are kept
// loaded first as the tests' GL display keeps the driver (testing/kept_libraries.h); with --leak,
// it also drops a block of its own. Under LeakSanitizer the report at exit shows which blocks were
// lost: without --keep the library's, with --leak ours.
//   kept_libraries_probe [--keep] [--leak]
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testing/kept_libraries.h"

namespace {

// A 40-byte block nothing points to once this returns.
__attribute__((noinline)) void DropABlock() {
  void* block = std::malloc(40);
  asm volatile("" : : "r"(block) : "memory");  // made for real, not optimised away
}

bool StillLoaded(const char* file) {
  void* library = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
  if (library) dlclose(library);
  return library != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false;
  bool leak = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (std::strcmp(argv[i], "--leak") == 0) {
      leak = true;
    } else {
      std::fprintf(stderr, "usage: kept_libraries_probe [--keep] [--leak]\n");
      return 2;
    }
  }
  int status = 0;
  // On a thread that ends before the leak check: a copy of a block's address that its stack may
  // keep is not scanned, so what LeakSanitizer reports does not depend on stale stack slots.
  std::thread([&] {
    void* library = dlopen(HELD_BLOCK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto make = library ? reinterpret_cast<void (*)()>(dlsym(library, "MakeHeldBlock")) : nullptr;
    if (!make) {
      std::fprintf(stderr, "kept_libraries_probe: cannot load %s: %s\n", HELD_BLOCK_LIBRARY,
                   dlerror());
      status = 2;
      return;
    }
    make();
    if (keep) ov_testing::KeepLoadedLibrariesLoaded();
    dlclose(library);
    // On stderr, unbuffered: before LeakSanitizer's report in the output.
    std::fprintf(stderr, "held-block library after dlclose: %s\n",
                 StillLoaded(HELD_BLOCK_LIBRARY) ? "loaded" : "unloaded");
    if (leak) DropABlock();
  }).join();
  return status;
}
