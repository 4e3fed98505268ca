// The log's staging file: arbitrary bytes as the "convena.mmap3" an earlier process left behind.
// Opening the log takes over the block staged in it, writes its text to the day's log file and
// clears the area; closing ends the writer. Neither may read or write outside the area.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "alog/log_instance.h"
#include "support/scratch_files.h"

namespace {

// The files of `folder`, so that the log files of one input do not pile up over a run.
void RemoveFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  for (const std::string& name : names) std::remove(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = ov_fuzz::ScratchFolder();
  RemoveFilesIn(folder);
  ov_fuzz::WriteScratchFile(folder + "/convena.mmap3", data, size);
  LogInstance log(folder, 0);
  return 0;
}
