#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform {

// Opens `path` with `flags` (plus close-on-exec) for a file of a data folder that another user or
// program may have replaced: a link in the last component is not followed, a FIFO does not block,
// and anything but a regular file is refused. The descriptor, or -1.
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0);

// Reads the regular file at `path` whole, opened as above; false when it cannot be, when it holds
// more than `max_bytes`, or when reading fails.
bool ReadRegularFile(const std::string& path, size_t max_bytes, std::string* contents);

// ReadRegularFile for the regular file open (for reading) at `fd`, read from where it stands; the
// descriptor stays open.
bool ReadOpenedRegularFile(int fd, size_t max_bytes, std::string* contents);

}  // namespace platform
