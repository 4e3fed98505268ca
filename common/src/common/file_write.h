#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace common {

// The folder of the file at `path`: the text before its last '/', "/" for a file in the root,
// "." when there is no '/'.
std::string FolderOf(const std::string& path);

// Writes all `size` bytes, going on after partial writes and EINTR; false on any other error.
bool WriteAll(int fd, const void* data, size_t size);

// Replaces the file at `path` with `contents` so that readers see the old or the new file, never
// a part: a temp file beside it (opened close-on-exec) gets every byte, `mode` (and the owner and
// group that are not -1), is flushed to disk and renamed over `path`; then the folder is flushed
// so that the rename itself survives a crash. On failure the temp file is removed, the old file
// stays as it was, errno says why and the result is false.
bool ReplaceFileAtomically(const std::string& path, const std::string& contents, mode_t mode,
                           uid_t owner = static_cast<uid_t>(-1),
                           gid_t group = static_cast<gid_t>(-1));

}  // namespace common
