#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

enum class CompareCase {
  SENSITIVE = 0,
  INSENSITIVE_ASCII = 1,
};

// Bit set of the ends a trim applies to (or removed something from).
enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1 << 0,
  TRIM_TRAILING = 1 << 1,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// Tab, line feed, vertical tab, form feed, carriage return and space.
extern const char kWhitespaceASCII[];
// The 25 wide whitespace code points.
extern const char16 kWhitespaceUTF16[];

std::string JoinString(const std::vector<std::string>& parts, StringPiece separator);

StringPiece TrimString(StringPiece input, StringPiece trim_chars, TrimPositions positions);
// Trims wide whitespace; returns which ends lost something (or `positions` for all-whitespace
// input, TRIM_NONE for empty input).
TrimPositions TrimWhitespace(const string16& input, TrimPositions positions, string16* output);

bool IsStringASCII(StringPiece str);
bool IsStringASCII(StringPiece16 str);

std::string ToLowerASCII(StringPiece str);
std::string ToUpperASCII(StringPiece str);
string16 ToLowerASCII(StringPiece16 str);

bool StartsWith(StringPiece16 str, StringPiece16 search_for, CompareCase case_sensitivity);
bool StartsWith(StringPiece str, StringPiece search_for, CompareCase case_sensitivity);

// Copies at most size - 1 bytes and terminates when size > 0; returns strlen(src), so a result of
// `size` or more means truncation.
size_t strlcpy(char* dst, const char* src, size_t dst_size);

}  // namespace base
