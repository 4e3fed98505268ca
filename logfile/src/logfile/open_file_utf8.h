#pragma once

#include <cstdio>
#include <string>

namespace obase {

// fopen for UTF-8 paths with close-on-exec, for the files of the data and log folders, which
// another program may have replaced: a link in the last component is not followed and anything
// but a regular file is refused (a FIFO neither blocks nor opens). Null on failure; modes "r",
// "w", "a", each with an optional "b" and "+".
FILE* OpenFileUtf8(const std::string& path, const std::string& mode);

}  // namespace obase
