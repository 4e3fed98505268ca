#include "setup_base/strings/utf_string_conversions.h"

#include "common/utf.h"

namespace obase {
inline namespace vokinst {

void UTF8ToUTF16(const char* bytes, size_t length, std::u16string* out) {
  common::Utf8ToUtf16(bytes, length, common::IllFormedUtf8::kFail, out);
}

void UTF16ToUTF8(const char16_t* text, size_t length, std::string* out) {
  common::Utf16ToUtf8(text, length, common::LoneSurrogate::kEncodeUnlessLastIsHigh, out);
}

std::u16string UTF8ToUTF16(const std::string& bytes) {
  std::u16string out;
  UTF8ToUTF16(bytes.data(), bytes.size(), &out);
  return out;
}

std::string UTF16ToUTF8(const std::u16string& text) {
  std::string out;
  UTF16ToUTF8(text.data(), text.size(), &out);
  return out;
}

}  // namespace vokinst
}  // namespace obase
