/*
 * Joins, trims, changes case and compares prefixes for byte and UTF-16 strings without consulting
 * the locale, since case changes touch only the unaccented letters A to Z. The functions share no
 * state. Both trims work out the first and last index to keep and cut out that range. Prefix tests
 * of either width end in one template that compares unit by unit.
 */
#include "base/strings/string_util.h"

#include <cstring>

namespace base {

const char kWhitespaceASCII[] = "\t\n\v\f\r ";

// The closing 0 ends the list for the StringPiece16 that TrimWhitespace builds from the bare
// pointer.
const char16 kWhitespaceUTF16[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                   0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                   0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                   0x2029, 0x202F, 0x205F, 0x3000, 0};

// Separators go only between parts, and empty parts still count: {"a", "", "b"} with "," gives
// "a,,b".
std::string JoinString(const std::vector<std::string>& parts, StringPiece separator) {
  std::string result;
  if (parts.empty()) return result;
  result = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    separator.AppendToString(&result);
    result += parts[i];
  }
  return result;
}

// The result points into the memory of `input` and must not outlive it. For "  ab " trimmed at
// both ends, begin is 2 and end is 3, so the length is 2.
StringPiece TrimString(StringPiece input, StringPiece trim_chars, TrimPositions positions) {
  size_t begin = (positions & TRIM_LEADING) ? input.find_first_not_of(trim_chars) : 0;
  size_t end = (positions & TRIM_TRAILING) ? input.find_last_not_of(trim_chars) : input.size() - 1;
  // With empty input size() - 1 wraps around, so emptiness is ruled out before `end` is used. npos
  // means that every character was trimmable.
  if (input.empty() || begin == StringPiece::npos || end == StringPiece::npos) {
    return StringPiece();
  }
  return input.substr(begin, end - begin + 1);
}

TrimPositions TrimWhitespace(const string16& input, TrimPositions positions, string16* output) {
  if (input.empty()) {
    output->clear();
    return TRIM_NONE;
  }
  StringPiece16 view(input);
  StringPiece16 whitespace(kWhitespaceUTF16);
  size_t last = input.size() - 1;
  size_t first_good = (positions & TRIM_LEADING) ? view.find_first_not_of(whitespace) : 0;
  size_t last_good = (positions & TRIM_TRAILING) ? view.find_last_not_of(whitespace) : last;
  if (first_good == StringPiece16::npos || last_good == StringPiece16::npos) {
    output->clear();
    return positions;
  }
  output->assign(input, first_good, last_good - first_good + 1);
  // An end counts as trimmed only if its index moved: " a" with TRIM_ALL keeps index 1 to 1 and
  // returns TRIM_LEADING.
  int removed = (first_good != 0 ? TRIM_LEADING : 0) | (last_good != last ? TRIM_TRAILING : 0);
  return static_cast<TrimPositions>(removed);
}

bool IsStringASCII(StringPiece str) {
  for (size_t i = 0; i < str.size(); ++i) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass as ASCII without the
    // cast.
    if (static_cast<unsigned char>(str[i]) >= 0x80) return false;
  }
  return true;
}

bool IsStringASCII(StringPiece16 str) {
  for (size_t i = 0; i < str.size(); ++i) {
    if (str[i] >= 0x80) return false;
  }
  return true;
}

std::string ToLowerASCII(StringPiece str) {
  std::string result(str.data(), str.size());
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string ToUpperASCII(StringPiece str) {
  std::string result(str.data(), str.size());
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

string16 ToLowerASCII(StringPiece16 str) {
  string16 result = str.as_string();
  for (char16& c : result) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16>(c - u'A' + u'a');
  }
  return result;
}

namespace {

template <typename Char>
Char FoldASCII(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Piece>
bool StartsWithT(Piece str, Piece search_for, CompareCase case_sensitivity) {
  // Keeps str[i] in range in the loops below. An empty `search_for` matches any string.
  if (str.size() < search_for.size()) return false;
  switch (case_sensitivity) {
    case CompareCase::SENSITIVE:
      for (size_t i = 0; i < search_for.size(); ++i) {
        if (str[i] != search_for[i]) return false;
      }
      return true;
    case CompareCase::INSENSITIVE_ASCII:
      for (size_t i = 0; i < search_for.size(); ++i) {
        if (FoldASCII(str[i]) != FoldASCII(search_for[i])) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

bool StartsWith(StringPiece16 str, StringPiece16 search_for, CompareCase case_sensitivity) {
  return StartsWithT(str, search_for, case_sensitivity);
}

bool StartsWith(StringPiece str, StringPiece search_for, CompareCase case_sensitivity) {
  return StartsWithT(str, search_for, case_sensitivity);
}

size_t strlcpy(char* dst, const char* src, size_t dst_size) {
  size_t src_length = std::strlen(src);
  if (dst_size > 0) {
    // One byte is kept for the terminator: "hello" into 4 bytes stores "hel" and returns 5. The
    // test above keeps dst_size - 1 from wrapping at 0.
    size_t copied = src_length < dst_size - 1 ? src_length : dst_size - 1;
    std::memcpy(dst, src, copied);
    dst[copied] = '\0';
  }
  return src_length;
}

}  // namespace base
