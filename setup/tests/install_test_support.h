#pragma once

// Shared pieces of the install-step tests: payloads made by the real 7z tool and a look at
// everything under a folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "testing/program_lookup.h"
#include "testing/temp_dir.h"

namespace setup_test {

// The 7z tool the build packed the payload with.
inline std::string SevenZipTool() {
  const char* configured = std::getenv("OV_7Z");
  if (configured && *configured) return configured;
  return ov_testing::FindProgram("7z");
}

// Packs the folder "release" below `tree` into `archive` with the given switches.
inline bool Pack7z(const std::string& tree, const std::string& archive,
                   const std::string& switches) {
  const std::string command = "cd '" + tree + "' && '" + SevenZipTool() + "' a -bd -bso0 -bsp0 " +
                              switches + " '" + archive + "' release";
  return std::system(command.c_str()) == 0;
}

// Every path below `root` (relative) with its contents ("<dir>" for folders, "-> target" for
// links), except below the given top-level names.
inline std::map<std::string, std::string> TreeSnapshot(const std::string& root,
                                                       const std::vector<std::string>& skip = {}) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> snapshot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    const std::string top = relative.substr(0, relative.find('/'));
    if (std::find(skip.begin(), skip.end(), top) != skip.end()) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      snapshot[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      snapshot[relative] = "<dir>";
    } else {
      snapshot[relative] = ov_testing::FileContents(it->path().string());
    }
  }
  return snapshot;
}

}  // namespace setup_test
