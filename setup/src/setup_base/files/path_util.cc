/*
 * Turns paths with either separator into their "/" form, makes folders and takes paths apart.
 * CreateDirectoryRecursively cuts the path into components and grows a prefix one component at a
 * time, so a parent exists before its child is made. The directory and sibling functions work on
 * the text alone and never look at the disk.
 */
#include "setup_base/files/path_util.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

#include "setup_base/strings/utf_string_conversions.h"

namespace obase {
inline namespace vokinst {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Cuts `path` at its separators; a component followed by separators ends with one "/".
std::vector<std::u16string> SplitPathComponents(const std::u16string& path) {
  std::vector<std::u16string> components;
  std::u16string current;
  size_t i = 0;
  while (i < path.size()) {
    if (IsSeparator(path[i])) {
      // A run of separators becomes one "/" on the component before it, and a leading run is a
      // component by itself: "\opt//a" gives "/", "opt/", "a". The joined prefixes are then "/",
      // "/opt/", "/opt/a".
      current.push_back(u'/');
      while (i < path.size() && IsSeparator(path[i])) ++i;
      components.push_back(current);
      current.clear();
    } else {
      current.push_back(path[i++]);
    }
  }
  if (!current.empty()) components.push_back(current);
  return components;
}

}  // namespace

std::string ToDiskPath(const std::u16string& path) {
  std::u16string disk = path;
  for (char16_t& c : disk) {
    if (c == u'\\') c = u'/';
  }
  return UTF16ToUTF8(disk);
}

bool CreateDirectoryRecursively(const char16_t* path) {
  if (path == nullptr) return false;
  const std::u16string text(path);
  if (!text.empty() && IsDirectory(ToDiskPath(text))) return true;
  const std::vector<std::u16string> components = SplitPathComponents(text);
  if (components.empty()) return false;
  std::u16string prefix;
  for (const std::u16string& component : components) {
    prefix += component;
    const std::string disk = ToDiskPath(prefix);
    if (IsDirectory(disk)) continue;
    if (::mkdir(disk.c_str(), 0755) != 0) {
      // EEXIST is no failure yet, since another process may have made the folder after the test
      // above. A file of that name gives the same error, so the kind is tested again.
      if (errno != EEXIST) return false;
      if (!IsDirectory(disk)) return false;
    }
  }
  return true;
}

bool GetPathDirectory(const std::u16string& path, std::u16string* out) {
  // Keeps size() - 1 from wrapping on an empty path. The loop below stops before index 0, so "/a"
  // has no directory while "/opt/a" gives "/opt/".
  if (path.size() < 2) return false;
  for (size_t i = path.size() - 1; i >= 1; --i) {
    if (IsSeparator(path[i])) {
      *out = path.substr(0, i + 1);
      return true;
    }
  }
  return false;
}

bool MakeSiblingPath(const std::u16string& name, const std::u16string& path, std::u16string* out) {
  std::u16string directory;
  if (!GetPathDirectory(path, &directory)) return false;
  *out = directory + name;
  return true;
}

}  // namespace vokinst
}  // namespace obase
