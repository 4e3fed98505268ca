#pragma once

#include <string>

namespace obase {
inline namespace vokinst {

// The user's local application-data folder ($XDG_DATA_HOME, else $HOME/.local/share, as the
// process was started: platform::StartedEnvironmentValue), created when missing, with a trailing
// "/"; empty when it cannot be had.
std::u16string GetLocalAppDataFolder();
// The same folder's path, made or not; empty when neither variable gives an absolute one.
std::u16string LocalAppDataFolderPath();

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
