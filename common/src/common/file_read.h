#pragma once

#include <cstddef>
#include <string>

namespace common {

// Reads the first `limit` bytes of the file at `path` (all of it when shorter). The file is opened
// close-on-exec and non-blocking, so a FIFO without a writer reads as empty rather than hanging.
// False, with `out` untouched, when it cannot be opened or read (a folder among others).
bool ReadFilePrefix(const std::string& path, size_t limit, std::string* out);

// Reads the whole regular file open on `fd` from its start, with positioned reads that leave the
// file offset alone. False, with `contents` untouched, when `fd` is not a regular file, holds more
// than `max_bytes`, or shrinks or fails while read.
bool ReadWholeRegularFile(int fd, size_t max_bytes, std::string* contents);

}  // namespace common
