/*
 * Wraps the common UTF converters; each wrapper settles what happens to bad input. The strict
 * forms fail, the Shown form escapes the bytes, and the way back encodes lone surrogates.
 */
#include "setup_base/strings/utf_string_conversions.h"

#include "common/utf.h"

namespace obase {
inline namespace vokinst {

bool UTF8ToUTF16(const char* bytes, size_t length, std::u16string* out) {
  return common::Utf8ToUtf16(bytes, length, common::IllFormedUtf8::kFail, out);
}

std::optional<std::u16string> UTF8ToUTF16(const std::string& bytes) {
  std::u16string out;
  // Nullopt keeps a failed conversion apart from a valid empty text, which a bare string could not
  // do.
  if (!UTF8ToUTF16(bytes.data(), bytes.size(), &out)) return std::nullopt;
  return out;
}

std::u16string UTF8ToUTF16Shown(const std::string& bytes) {
  std::u16string out;
  common::Utf8ToUtf16(bytes.data(), bytes.size(), common::IllFormedUtf8::kEscapeEachByte, &out);
  return out;
}

void UTF16ToUTF8(const char16_t* text, size_t length, std::string* out) {
  common::Utf16ToUtf8(text, length, common::LoneSurrogate::kEncode, out);
}

std::string UTF16ToUTF8(const std::u16string& text) {
  std::string out;
  UTF16ToUTF8(text.data(), text.size(), &out);
  return out;
}

}  // namespace vokinst
}  // namespace obase
