#pragma once

#include <string>

namespace ov_testing {

// Runs desktop-file-validate on `path`, appending its output to `output`; returns its exit code,
// or -1 when the tool is not there (callers skip).
int ValidateDesktopFile(const std::string& path, std::string* output);

}  // namespace ov_testing
