#pragma once

#include <cstddef>
#include <string>

namespace obase {
inline namespace vokinst {

// Strict UTF-8 to UTF-16: `out` becomes the decoded text, or empty when any sequence is not
// well-formed (overlong forms, encoded surrogates, values above U+10FFFF, cut-off sequences).
// A byte-order mark is decoded like any other character.
void UTF8ToUTF16(const char* bytes, size_t length, std::u16string* out);

// UTF-16 to UTF-8: pairs become four-byte sequences, an unpaired surrogate is encoded by itself as
// three bytes, and a high surrogate as the very last unit empties the result.
void UTF16ToUTF8(const char16_t* text, size_t length, std::string* out);

// Conveniences over the two conversions above.
std::u16string UTF8ToUTF16(const std::string& bytes);
std::string UTF16ToUTF8(const std::u16string& text);

}  // namespace vokinst
}  // namespace obase
