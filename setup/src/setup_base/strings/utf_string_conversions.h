#pragma once

// The installer keeps paths and texts as UTF-16. A value from outside (a flag, a variable, a name
// read from a file, a folder or the payload) becomes UTF-16 only through the checked conversion
// below, and is refused with a message naming it (common::EscapedBytes) when it is not UTF-8: it is
// never carried on as an empty text, which would mean "the default" (docs/ARCHITECTURE.md, "A
// value from outside").

#include <cstddef>
#include <optional>
#include <string>

namespace obase {
inline namespace vokinst {

// Strict UTF-8 to UTF-16: the decoded text, or nullopt when any sequence is not well-formed
// (overlong forms, encoded surrogates, values above U+10FFFF, cut-off sequences, Latin-1 or GBK
// bytes). A byte-order mark is decoded like any other character.
std::optional<std::u16string> UTF8ToUTF16(const std::string& bytes);
// The same into `out`; false, with `out` empty, when not well-formed.
bool UTF8ToUTF16(const char* bytes, size_t length, std::u16string* out);

// For text that is only shown (a message, a log line, a path in a question): each byte of an
// ill-formed sequence becomes the text "\xNN", the rest is decoded as it is. Never a value the
// installer acts on.
std::u16string UTF8ToUTF16Shown(const std::string& bytes);

// UTF-16 to UTF-8: pairs become four-byte sequences, an unpaired surrogate is encoded by itself as
// three bytes (never empty for a text that is not).
void UTF16ToUTF8(const char16_t* text, size_t length, std::string* out);
std::string UTF16ToUTF8(const std::u16string& text);

}  // namespace vokinst
}  // namespace obase
