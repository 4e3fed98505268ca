// Keeps shared objects loaded to the end of a test process. A library that keeps a block for the
// process's life in a static, and is unloaded before exit (a GL driver, which Mesa's GLX unloads
// whenever the last display connection using it closes), takes the only pointer to the block
// with it: LeakSanitizer, which checks at exit, then reports the block as a leak of an unknown
// module. Kept loaded, the library's statics stay in what LeakSanitizer scans, so the block counts
// as held, while a block nothing points to is still reported.
#pragma once

#include <string>
#include <vector>

namespace ov_testing {

// The file names of the shared objects loaded in the process now (the program itself has none).
std::vector<std::string> LoadedLibraries();

// Makes every shared object loaded in the process now stay loaded until the process ends: a later
// dlclose, the last included, no longer unloads it.
void KeepLoadedLibrariesLoaded();

}  // namespace ov_testing
