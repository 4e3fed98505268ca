#pragma once

#include <string>

namespace ovdev {

// Strict UTF-8 <-> UTF-16 conversion, private to the device identity. Malformed input
// (overlong forms, encoded surrogates, code points above U+10FFFF, truncated sequences, lone
// surrogates) is never passed through: each offending unit becomes U+FFFD, so a hardware text
// with stray bytes still gives a stable, well-formed result.
std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);

// The Windows "ANSI code page" conversions. The code page of this platform is UTF-8. Both
// convert up to the first NUL, as the NUL-terminated originals do.
std::string ToAnsi(const std::u16string& text);
std::u16string ToWide(const std::string& text);

// `iswspace` and `iswdigit` on one UTF-16 unit.
bool IsWideSpace(char16_t c);
bool IsWideDigit(char16_t c);

// The text with white space (IsWideSpace) cut from both ends.
std::u16string TrimWideSpace(const std::u16string& text);

}  // namespace ovdev
