#pragma once

#include <string>

namespace ov_testing {

// The full path of the program `name` in $PATH or in the system's sbin folders (where servers
// such as nghttpd live, outside an ordinary user's $PATH), or empty when it is not installed.
// Tests that need a tool skip with the reason when this is empty.
std::string FindProgram(const std::string& name);

}  // namespace ov_testing
