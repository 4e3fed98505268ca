#pragma once

#include <string>

namespace obase {
inline namespace vokinst {

// Creates every missing folder of `path` ("\" and "/" both separate); true when the path is a
// directory at the end. A file in the way gives false.
bool CreateDirectoryRecursively(const char16_t* path);

// The path up to and including its last "\" or "/" (the first character is never taken as that
// separator). False, with `out` unchanged, when there is none.
bool GetPathDirectory(const std::u16string& path, std::u16string* out);

// `out` = directory part of `path` + `name`; false, `out` unchanged, when `path` has none.
bool MakeSiblingPath(const std::u16string& name, const std::u16string& path, std::u16string* out);

// The disk form of a path: every "\" becomes "/".
std::string ToDiskPath(const std::u16string& path);

}  // namespace vokinst
}  // namespace obase
