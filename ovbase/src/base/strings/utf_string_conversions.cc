#include "base/strings/utf_string_conversions.h"

#include "base/strings/string_util.h"

namespace base {

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

bool IsTrailByte(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool IsValidCodepoint(uint32_t code_point) {
  return code_point < 0xD800u || (code_point >= 0xE000u && code_point <= 0x10FFFFu);
}

bool ReadUnicodeCharacter(const char* src, int32_t src_len, int32_t* char_index,
                          uint32_t* code_point) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(src);
  int32_t i = *char_index;
  uint8_t lead = bytes[i];
  *code_point = kReplacementCharacter;
  if (lead < 0x80) {
    *code_point = lead;
    return true;
  }
  // The lead byte fixes the trail count and the allowed range of the first trail byte, which
  // excludes overlong forms, surrogates and values above U+10FFFF (Unicode table 3-7).
  int trail_count;
  uint8_t low = 0x80, high = 0xBF;
  uint32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail_count = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail_count = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail_count = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  for (int t = 0; t < trail_count; ++t) {
    if (i + 1 >= src_len) return false;
    uint8_t b = bytes[i + 1];
    if (t == 0 ? (b < low || b > high) : !IsTrailByte(b)) return false;
    ++i;
    *char_index = i;
    value = (value << 6) | (b & 0x3F);
  }
  *code_point = value;
  return IsValidCodepoint(value);
}

bool ReadUnicodeCharacter(const char16* src, int32_t src_len, int32_t* char_index,
                          uint32_t* code_point) {
  char16 unit = src[*char_index];
  if (unit < 0xD800 || unit > 0xDFFF) {
    *code_point = unit;
    return true;
  }
  if (unit <= 0xDBFF && *char_index + 1 < src_len) {
    char16 next = src[*char_index + 1];
    if (next >= 0xDC00 && next <= 0xDFFF) {
      *code_point = (static_cast<uint32_t>(unit) << 10) + next - 0x35FDC00;
      ++*char_index;
      return true;
    }
  }
  *code_point = kReplacementCharacter;
  return false;
}

size_t WriteUnicodeCharacter(uint32_t code_point, std::string* output) {
  if (code_point <= 0x7F) {
    output->push_back(static_cast<char>(code_point));
    return 1;
  }
  if (code_point <= 0x7FF) {
    output->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    output->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    return 2;
  }
  if (code_point <= 0xFFFF) {
    output->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    output->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    output->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    return 3;
  }
  output->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
  output->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
  output->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
  output->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  return 4;
}

size_t WriteUnicodeCharacter(uint32_t code_point, string16* output) {
  if (code_point <= 0xFFFF) {
    output->push_back(static_cast<char16>(code_point));
    return 1;
  }
  output->push_back(static_cast<char16>(0xD7C0 + (code_point >> 10)));
  output->push_back(static_cast<char16>(0xDC00 | (code_point & 0x3FF)));
  return 2;
}

bool UTF8ToWide(const char* src, size_t src_len, string16* output) {
  StringPiece input(src, src_len);
  if (IsStringASCII(input)) {
    output->assign(input.begin(), input.end());
    return true;
  }
  output->clear();
  output->reserve(static_cast<uint8_t>(src[0]) >= 0x80 ? src_len / 2 : src_len);
  bool success = true;
  int32_t length = static_cast<int32_t>(src_len);
  for (int32_t i = 0; i < length; ++i) {
    uint32_t code_point;
    if (ReadUnicodeCharacter(src, length, &i, &code_point)) {
      WriteUnicodeCharacter(code_point, output);
    } else {
      output->push_back(static_cast<char16>(kReplacementCharacter));
      success = false;
    }
  }
  return success;
}

string16 UTF8ToWide(StringPiece utf8) {
  string16 result;
  UTF8ToWide(utf8.data(), utf8.size(), &result);
  return result;
}

bool WideToUTF8(const char16* src, size_t src_len, std::string* output) {
  StringPiece16 input(src, src_len);
  if (IsStringASCII(input)) {
    output->clear();
    output->reserve(src_len);
    for (size_t i = 0; i < src_len; ++i) output->push_back(static_cast<char>(src[i]));
    return true;
  }
  output->clear();
  output->reserve(src[0] >= 0x80 ? src_len * 3 : src_len);
  bool success = true;
  int32_t length = static_cast<int32_t>(src_len);
  for (int32_t i = 0; i < length; ++i) {
    uint32_t code_point;
    if (ReadUnicodeCharacter(src, length, &i, &code_point)) {
      WriteUnicodeCharacter(code_point, output);
    } else {
      WriteUnicodeCharacter(kReplacementCharacter, output);
      success = false;
    }
  }
  return success;
}

std::string WideToUTF8(const string16& wide) {
  std::string result;
  WideToUTF8(wide.data(), wide.size(), &result);
  return result;
}

bool UTF8ToUTF16(const char* src, size_t src_len, string16* output) {
  return UTF8ToWide(src, src_len, output);
}

string16 UTF8ToUTF16(StringPiece utf8) { return UTF8ToWide(utf8); }

bool UTF16ToUTF8(const char16* src, size_t src_len, std::string* output) {
  return WideToUTF8(src, src_len, output);
}

std::string UTF16ToUTF8(StringPiece16 utf16) {
  std::string result;
  WideToUTF8(utf16.data(), utf16.size(), &result);
  return result;
}

string16 ASCIIToUTF16(StringPiece ascii) {
  string16 result;
  result.reserve(ascii.size());
  for (size_t i = 0; i < ascii.size(); ++i) {
    result.push_back(static_cast<char16>(static_cast<unsigned char>(ascii[i])));
  }
  return result;
}

std::string UTF16ToASCII(StringPiece16 utf16) {
  std::string result;
  result.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) result.push_back(static_cast<char>(utf16[i] & 0xFF));
  return result;
}

}  // namespace base
