/*
 * Reads small text files, folder listings and link targets for code that gathers machine facts
 * below a chosen root. Callers build a path with UnderRoot and hand it to the other helpers, which
 * report failure through false or an empty result and keep no state.
 */
#include "device/sysfs_reader.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/file_read.h"
#include "common/path_query.h"

namespace ovdev {

// Root "/" with "/sys/x" gives "/sys/x": the root shrinks to nothing and one separator is put
// back.
std::string UnderRoot(const std::string& root, const std::string& relative) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string rest = relative;
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return base + "/" + rest;
}

bool ReadAttribute(const std::string& path, std::string* out) {
  if (!common::ReadFilePrefix(path, 4096, out)) return false;
  while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  return true;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order, so sorting keeps results the same between runs.
  std::sort(names.begin(), names.end());
  return names;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A target of "../../drivers/abc" gives "abc"; the target itself need not exist.
std::string LinkTargetName(const std::string& path) {
  std::string target = common::ReadLinkTarget(path).value_or(std::string());
  while (!target.empty() && target.back() == '/') target.pop_back();
  size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

}  // namespace ovdev
