#pragma once

#include <cstdint>
#include <string>

namespace base {

// Appends the JSON string form of UTF-8 `text` to `out` (in double quotes when `put_in_quotes`).
// "<" and U+2028/U+2029 are escaped so the result is safe inside HTML script and JavaScript.
// Ill-formed input becomes U+FFFD and makes the result false; the output is complete either way.
bool EscapeJsonString(const char* text, int32_t length, bool put_in_quotes, std::string* out);

}  // namespace base
