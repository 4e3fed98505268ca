/*
 * Converts between UTF-8 and UTF-16, as whole strings or one code point at a time, and leaves the
 * decoding and encoding to the helpers in `common`. The bool overloads report whether the input
 * was well formed; those that return a string drop that result. Functions with UTF16 in their
 * names forward to the Wide ones, so both sets behave alike. The ASCII pair bypasses the decoder
 * and copies unit by unit.
 */
#include "base/strings/utf_string_conversions.h"

#include "common/utf.h"

namespace base {

// Leaves out the surrogates 0xD800 to 0xDFFF, which stand for no character on their own, and
// values above 0x10FFFF.
bool IsValidCodepoint(uint32_t code_point) {
  return code_point < 0xD800u || (code_point >= 0xE000u && code_point <= 0x10FFFFu);
}

// `src_len` and `*char_index` must not be negative, since both are cast to size_t.
bool ReadUnicodeCharacter(const char* src, int32_t src_len, int32_t* char_index,
                          uint32_t* code_point) {
  size_t bad_length = 0;
  size_t taken = common::DecodeUtf8Sequence(
      reinterpret_cast<const uint8_t*>(src), static_cast<size_t>(src_len),
      static_cast<size_t>(*char_index), code_point, &bad_length);
  // The index stops one short of the next sequence so that a caller's loop can step with ++: a
  // 3-byte character at index 4 leaves it at 6.
  if (taken == 0) {
    *code_point = common::kReplacementCharacter;
    *char_index += static_cast<int32_t>(bad_length) - 1;
    return false;
  }
  *char_index += static_cast<int32_t>(taken) - 1;
  return true;
}

bool ReadUnicodeCharacter(const char16* src, int32_t src_len, int32_t* char_index,
                          uint32_t* code_point) {
  size_t taken = common::DecodeUtf16Sequence(src, static_cast<size_t>(src_len),
                                             static_cast<size_t>(*char_index), code_point);
  // The index stays on the bad unit, so the caller's ++ skips just that one.
  if (taken == 0) {
    *code_point = common::kReplacementCharacter;
    return false;
  }
  *char_index += static_cast<int32_t>(taken) - 1;
  return true;
}

size_t WriteUnicodeCharacter(uint32_t code_point, std::string* output) {
  return common::AppendUtf8(code_point, output);
}

size_t WriteUnicodeCharacter(uint32_t code_point, string16* output) {
  return common::AppendUtf16(code_point, output);
}

bool UTF8ToWide(const char* src, size_t src_len, string16* output) {
  return common::Utf8ToUtf16(src, src_len, common::IllFormedUtf8::kReplaceMaximalSubpart, output);
}

string16 UTF8ToWide(StringPiece utf8) {
  string16 result;
  UTF8ToWide(utf8.data(), utf8.size(), &result);
  return result;
}

bool WideToUTF8(const char16* src, size_t src_len, std::string* output) {
  return common::Utf16ToUtf8(src, src_len, common::LoneSurrogate::kReplace, output);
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
    // Going through unsigned char prevents sign extension: where char is signed, byte 0xE9 would
    // otherwise become 0xFFE9.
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
