// Files for fuzz targets whose parser reads a file.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace ov_fuzz {

// A folder of this process: in /dev/shm when there is one, so the flush of each rewrite costs no
// disk write, else in $TMPDIR or /tmp. Made on first use, kept while the process runs (a fuzzing
// run calls the target millions of times) and removed with everything in it when it exits.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    struct stat info;
    const char* tmpdir = getenv("TMPDIR");
    std::string base = "/tmp";
    if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) {
      base = "/dev/shm";
    } else if (tmpdir && *tmpdir) {
      base = tmpdir;
    }
    std::string path = base + "/ov_fuzz." + std::to_string(getpid()) + ".XXXXXX";
    if (!mkdtemp(&path[0])) {
      std::perror("mkdtemp");
      abort();
    }
    return path;
  }();
  static const bool removed_at_exit =
      atexit([] {
        nftw(
            folder.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); },
            16, FTW_DEPTH | FTW_PHYS);
      }) == 0;
  (void)removed_at_exit;
  return folder;
}

// Replaces the file `path` with the bytes; aborts when it cannot, as the run would test nothing.
inline void WriteScratchFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  // An empty input comes with no buffer at all, which fwrite must not be handed.
  const bool written = file && (size == 0 || std::fwrite(data, 1, size, file) == size);
  if (!file || std::fclose(file) != 0 || !written) {
    std::perror(path.c_str());
    abort();
  }
}

}  // namespace ov_fuzz
