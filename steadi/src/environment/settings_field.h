// Reads the fixed-size text fields of the settings records callers pass in (steadi.h,
// steadi_environment_settings.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/fixed_field.h"

namespace ov_steadi {

// The text up to its first NUL; nullopt when the field holds none: the text went on past the
// array, and any part of it would name something else.
inline std::optional<std::string> SettingsFieldText(const char* field, size_t size) {
  return common::ReadFixedField(field, size);
}

}  // namespace ov_steadi
