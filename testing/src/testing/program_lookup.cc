/*
 * Resolves a bare program name against the folders of $PATH, then the sbin folders, and returns
 * the first candidate that is a regular file this process may execute.
 */
#include "testing/program_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace ov_testing {
namespace {

bool IsRunnableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  // With PATH unset the list begins with a colon, and the loop skips the empty entry that makes.
  folders += ":/usr/local/sbin:/usr/sbin:/sbin";
  std::istringstream list(folders);
  std::string folder;
  while (std::getline(list, folder, ':')) {
    if (folder.empty()) continue;  // never the current folder
    const std::string candidate = folder + "/" + name;
    if (IsRunnableFile(candidate)) return candidate;
  }
  return "";
}

}  // namespace ov_testing
