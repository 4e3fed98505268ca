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

// Replaces `path` with `contents` for a file that can be rebuilt, such as a cache: a temp file
// beside it gets every byte in one write and `mode`, and is renamed over it, so a program that
// dies half-way never leaves a part; nothing waits for the disk, so a machine crash may lose the
// new contents. False, with the old file untouched and the temp file removed, on any failure.
bool ReplaceRebuildableFile(const std::string& path, const std::string& contents, mode_t mode);

// Creates `path` and every missing parent with `mode`; true when it is a directory at the end.
bool MakeDirectories(const std::string& path, mode_t mode);

// The folder part of `path` (text before its last '/'), "/" for a file in the root, "." when
// there is no '/'.
std::string DirectoryOf(const std::string& path);

// The part after the last '/'.
std::string BaseNameOf(const std::string& path);

}  // namespace platform
