#pragma once

#include <cstddef>
#include <string>

namespace common {

// Reads the first `limit` bytes of the file at `path` (all of it when shorter). The file is opened
// close-on-exec and non-blocking, so a FIFO without a writer reads as empty rather than hanging.
// False, with `out` untouched, when it cannot be opened or read (a folder among others).
bool ReadFilePrefix(const std::string& path, size_t limit, std::string* out);

}  // namespace common
