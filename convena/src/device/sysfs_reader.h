#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ovdev {

// Small helpers for reading the machine's facts below a root folder ("/" or a fake tree).

// root + "/" + relative, with no doubled separator.
std::string UnderRoot(const std::string& root, const std::string& relative);
// Reads a one-line sysfs attribute without its trailing line end.
bool ReadAttribute(const std::string& path, std::string* out);
// Names in a folder (without "." and ".."), sorted; empty when it cannot be read.
std::vector<std::string> ListFolder(const std::string& path);
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
// The last component of a symbolic link's target, or empty.
std::string LinkTargetName(const std::string& path);

}  // namespace ovdev
