#pragma once

#include <string>

namespace obase {

// The folder of the executable that loaded this library (not the library's own folder), in UTF-8
// and ending with a separator; "./" when the executable's file name cannot be read.
std::string GetExecutableDirectory();

}  // namespace obase
