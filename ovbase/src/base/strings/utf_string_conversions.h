#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

// Strict conversions between UTF-8 and UTF-16. They always produce output: every ill-formed
// sequence becomes U+FFFD and makes the result false.
bool UTF8ToWide(const char* src, size_t src_len, string16* output);
string16 UTF8ToWide(StringPiece utf8);
bool WideToUTF8(const char16* src, size_t src_len, std::string* output);
std::string WideToUTF8(const string16& wide);

// The same conversions under their UTF-16 names.
bool UTF8ToUTF16(const char* src, size_t src_len, string16* output);
string16 UTF8ToUTF16(StringPiece utf8);
bool UTF16ToUTF8(const char16* src, size_t src_len, std::string* output);
std::string UTF16ToUTF8(StringPiece16 utf16);

// Each byte widened to one unit / each unit narrowed to its low byte (callers pass ASCII only).
string16 ASCIIToUTF16(StringPiece ascii);
std::string UTF16ToASCII(StringPiece16 utf16);

// Decodes one code point of UTF-8 starting at *char_index; leaves *char_index on the last byte
// examined. False (and U+FFFD in *code_point) for an ill-formed sequence, a surrogate or a value
// above U+10FFFF.
bool ReadUnicodeCharacter(const char* src, int32_t src_len, int32_t* char_index,
                          uint32_t* code_point);
// Decodes one code point of UTF-16 (a surrogate pair counts as one); leaves *char_index on the
// last unit used.
bool ReadUnicodeCharacter(const char16* src, int32_t src_len, int32_t* char_index,
                          uint32_t* code_point);
// Appends one code point as 1 to 4 UTF-8 bytes; returns the number of bytes written.
size_t WriteUnicodeCharacter(uint32_t code_point, std::string* output);
// Appends one code point as one unit or a surrogate pair; returns the number of units written.
size_t WriteUnicodeCharacter(uint32_t code_point, string16* output);

bool IsValidCodepoint(uint32_t code_point);

}  // namespace base
