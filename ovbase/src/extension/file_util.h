#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace obase {

// The kit's file entry points: UTF-8 paths, forwarded to the base file utilities.

bool CreateDirectoryUTF8(const std::string& path);
// A folder is deleted with its contents; a symbolic link is removed, never followed.
bool DeleteFileUTF8(const std::string& path);
// True when the path exists and is (or is not, as asked) a folder.
bool PathExistsAs(const std::string& path, bool directory);
// 0 when the size cannot be read.
int64_t GetFileSizeUTF8(const std::string& path);
bool MoveFileUTF8(const std::string& from, const std::string& to);
FILE* OpenFileUTF8(const std::string& path, const std::string& mode);
bool ReadFileToStringUTF8(const std::string& path, std::string* contents);
// The count of bytes written, or -1.
int WriteFileUTF8(const std::string& path, const std::string& data);
std::string PathWithTrailingSeparator(const std::string& path);
// The path up to and including its last separator (the whole path when that is the last byte);
// false, leaving `out` unchanged, when no separator follows the first byte.
bool GetDirectoryFromPath(const std::string& path, std::string* out);

}  // namespace obase
