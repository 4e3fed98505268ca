#pragma once

#include <string>

namespace ovdev {

// The Windows "ANSI code page" conversions. The code page of this platform is UTF-8, converted
// strictly by the base runtime: malformed input never passes through, each ill-formed sequence
// becomes U+FFFD, so a hardware text with stray bytes still gives a stable result. Both convert
// up to the first NUL, as the NUL-terminated originals do.
std::string ToAnsi(const std::u16string& text);
std::u16string ToWide(const std::string& text);

// `iswspace` and `iswdigit` on one UTF-16 unit.
bool IsWideSpace(char16_t c);
bool IsWideDigit(char16_t c);

// The text with white space (IsWideSpace) cut from both ends.
std::u16string TrimWideSpace(const std::u16string& text);

}  // namespace ovdev
