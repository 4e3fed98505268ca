#pragma once

#include <string>

namespace base {

// The source file and line of the instruction at `address`, from the debug information of the
// module holding it. False when the build or the module has none. Not thread-safe: the stack
// trace calls it under its symbol lock.
bool LookUpSourceLine(const void* address, std::string* file, int* line);

}  // namespace base
