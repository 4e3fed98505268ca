#pragma once

#include <cstddef>
#include <string>

#include "common/scoped_fd.h"

namespace common {

// Reads the first `limit` bytes of the file at `path` (all of it when shorter). The file is opened
// close-on-exec and non-blocking, so a FIFO without a writer reads as empty rather than hanging.
// False, with `out` untouched, when it cannot be opened or read (a folder among others).
bool ReadFilePrefix(const std::string& path, size_t limit, std::string* out);

// Reads the whole regular file open on `fd` from its start, with positioned reads that leave the
// file offset alone. False, with `contents` untouched, when `fd` is not a regular file, holds more
// than `max_bytes`, or shrinks or fails while read.
bool ReadWholeRegularFile(int fd, size_t max_bytes, std::string* contents);

// Reads the whole file a user named, on a command line say: links are followed, and it must be a
// regular file of at most `max_bytes`. A folder, a FIFO or a device is refused at once, never
// waited on. False, with `contents` untouched, and `why` giving the reason: the system's where it
// has one ("No such file or directory", "Permission denied", "Is a directory"), else "not a
// regular file" or "larger than N bytes".
bool ReadNamedFile(const std::string& path, size_t max_bytes, std::string* contents,
                   std::string* why);

// Opens the file a user named as ReadNamedFile does, close-on-exec and non-blocking (never waiting
// on a FIFO or a device), and keeps it open only when it is a regular file of at most
// `max_bytes`; otherwise an invalid ScopedFd and `why` as above.
ScopedFd OpenNamedFile(const std::string& path, size_t max_bytes, std::string* why);

// Checks the file at `path` as ReadNamedFile would before another reader opens it by name (a
// library dlopen loads, which would wait on a FIFO for a writer); false with `why` as above.
bool CheckNamedFile(const std::string& path, std::string* why);

}  // namespace common
