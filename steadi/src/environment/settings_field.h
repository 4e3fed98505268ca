// Reads the fixed-size text fields of the settings structs callers pass in (steadi.h,
// steadi_environment_settings.h).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace ov_steadi {

// The text up to its first NUL, at most size - 1 bytes.
inline std::string SettingsFieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size - 1));
}

}  // namespace ov_steadi
