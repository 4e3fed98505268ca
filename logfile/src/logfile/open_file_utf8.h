#pragma once

#include <cstdio>
#include <string>

namespace obase {

// Paths are UTF-8 bytes here, so this is fopen with close-on-exec; null on failure.
FILE* OpenFileUtf8(const std::string& path, const std::string& mode);

}  // namespace obase
