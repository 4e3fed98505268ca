#include "base/strings/pattern.h"

#include <cstdint>

#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

constexpr int kMaxDepth = 16;
constexpr int32_t kInvalidCharacter = -1;

// A position in a byte range.
struct Cursor {
  const char* data;
  int32_t length;
  int32_t index;

  bool AtEnd() const { return index >= length; }
  char Byte() const { return data[index]; }
  Cursor From(int32_t at) const { return Cursor{data, length, at}; }
};

// Reads one character and steps past it: ASCII bytes are themselves, lead bytes 0xC0..0xFD start a
// UTF-8 sequence, and anything else (or a broken sequence) is the invalid marker.
int32_t NextCharacter(Cursor* cursor) {
  unsigned char byte = static_cast<unsigned char>(cursor->Byte());
  if (byte < 0x80) {
    ++cursor->index;
    return byte;
  }
  if (byte < 0xC0 || byte > 0xFD) {
    ++cursor->index;
    return kInvalidCharacter;
  }
  uint32_t code_point = 0;
  bool valid = ReadUnicodeCharacter(cursor->data, cursor->length, &cursor->index, &code_point);
  ++cursor->index;
  return valid ? static_cast<int32_t>(code_point) : kInvalidCharacter;
}

bool IsWildcard(char c) { return c == '*' || c == '?'; }

void SkipWildcards(Cursor* pattern) {
  while (!pattern->AtEnd() && IsWildcard(pattern->Byte())) ++pattern->index;
}

// After the wildcards, nothing is left but possibly one final backslash, which escapes nothing.
bool OnlyWildcardsLeft(Cursor pattern) {
  SkipWildcards(&pattern);
  return pattern.AtEnd() || (pattern.index == pattern.length - 1 && pattern.Byte() == '\\');
}

// Steps over the characters text and pattern have in common, up to a wildcard or a mismatch. On a
// mismatch of an escaped character the pattern is left on its backslash.
void ConsumeCommonPrefix(Cursor* text, Cursor* pattern) {
  int32_t escape = -1;
  while (!text->AtEnd() && !pattern->AtEnd()) {
    if (escape < 0 && IsWildcard(pattern->Byte())) return;
    if (escape < 0 && pattern->Byte() == '\\') {
      escape = pattern->index++;
      continue;
    }
    Cursor next_text = *text;
    Cursor next_pattern = *pattern;
    int32_t text_char = NextCharacter(&next_text);
    int32_t pattern_char = NextCharacter(&next_pattern);
    if (text_char != pattern_char || text_char == kInvalidCharacter) {
      if (escape >= 0) pattern->index = escape;
      return;
    }
    *text = next_text;
    *pattern = next_pattern;
    escape = -1;
  }
}

bool Match(Cursor text, Cursor pattern, int depth) {
  if (depth > kMaxDepth) return false;
  ConsumeCommonPrefix(&text, &pattern);
  if (text.AtEnd()) return OnlyWildcardsLeft(pattern);
  if (pattern.AtEnd()) return false;
  char current = pattern.Byte();
  Cursor rest = pattern.From(pattern.index + 1);
  if (current == '?') {
    if (Match(text, rest, depth + 1)) return true;
    Cursor after_one = text;
    NextCharacter(&after_one);
    return Match(after_one, rest, depth + 1);
  }
  if (current == '*') {
    SkipWildcards(&rest);
    for (int32_t at = text.index; at < text.length; ++at) {
      if (Match(text.From(at), rest, depth + 1)) return true;
    }
    return OnlyWildcardsLeft(pattern);
  }
  return false;
}

}  // namespace

bool MatchPattern(StringPiece text, StringPiece pattern) {
  return Match(Cursor{text.data(), static_cast<int32_t>(text.size()), 0},
               Cursor{pattern.data(), static_cast<int32_t>(pattern.size()), 0}, 0);
}

}  // namespace base
