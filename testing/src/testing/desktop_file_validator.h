#pragma once

#include <string>

namespace ov_testing {

// Whether desktop-file-validate is installed; a test that would validate skips, with this reason,
// when it is not: its other checks still run.
bool HasDesktopFileValidator();
inline constexpr char kNoDesktopFileValidator[] =
    "desktop-file-validate is not installed: the entries were not validated";

// Runs desktop-file-validate on `path`, appending its output to `output`; returns its exit code,
// or -1 when it could not be run.
int ValidateDesktopFile(const std::string& path, std::string* output);

}  // namespace ov_testing
