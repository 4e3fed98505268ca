/*
 * Converts text between UTF-8 and UTF-16 and classifies or trims single UTF-16 units without
 * consulting the process locale.
 */
#include "device/text_convert.h"

#include "base/strings/utf_string_conversions.h"

namespace ovdev {
std::string ToAnsi(const std::u16string& text) {
  // Without a NUL, find returns npos and substr keeps the whole text.
  return base::UTF16ToUTF8(text.substr(0, text.find(u'\0')));
}

std::u16string ToWide(const std::string& text) {
  return base::UTF8ToUTF16(text.substr(0, text.find('\0')));
}

bool IsWideSpace(char16_t c) {
  switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are spaces; the zero-width U+200B is not.
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool IsWideDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string TrimWideSpace(const std::u16string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWideSpace(text[begin])) ++begin;
  while (end > begin && IsWideSpace(text[end - 1])) --end;
  // A text of white space alone ends with begin equal to end and gives an empty result.
  return text.substr(begin, end - begin);
}

}  // namespace ovdev
