#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Replaces `path` with `contents` through common::ReplaceFileAtomically: readers see either the
// old or the new file, never a part; the file gets `mode` (and the owner and group that are not
// -1). Returns false and leaves the old file untouched on any failure.
bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode,
                         uid_t owner = static_cast<uid_t>(-1),
                         gid_t group = static_cast<gid_t>(-1));

// Creates `path` and every missing parent with `mode`; true when it is a directory at the end.
bool MakeDirectories(const std::string& path, mode_t mode);

// The folder part of `path` (text before its last '/'), "/" for a file in the root, "." when
// there is no '/'.
std::string DirectoryOf(const std::string& path);

// The part after the last '/'.
std::string BaseNameOf(const std::string& path);

}  // namespace platform
