/*
 * Text helpers for paths, UTF-8 and skin markup, keeping no state between calls. Numbers in markup
 * go through ReadDecimal, whose end position lets ReadNumberList walk a list, and
 * ForEachListedAttribute steps through names with CharNext. Malformed markup raises no error: a
 * missing number reads as 0 and a broken attribute list just ends the visits.
 */
#include "ui/utils/ui_string_util.h"

#include <cstdint>
#include <cstring>

#include "common/utf.h"

namespace ui {
namespace {

bool IsTrimmed(char16_t c) { return c == 32 || c <= 29; }

}  // namespace

std::u16string Utf8ToWideReplacing(const char* text, size_t length) {
  std::u16string out;
  common::Utf8ToUtf16(text, length, common::IllFormedUtf8::kReplaceMaximalSubpart, &out);
  return out;
}

bool Utf8ToWide(std::u16string* out, const char* text) {
  if (out == nullptr || text == nullptr) return false;
  *out = Utf8ToWideReplacing(text, std::strlen(text));
  return true;
}

std::u16string NormalizePathSeparators(const std::u16string& path) {
  std::u16string result = path;
  if (result.empty()) return result;
  // Backslashes go first, so that mixed pairs collapse too: "a\/b" becomes "a//b" and then "a/b".
  for (char16_t& c : result) {
    if (c == u'\\') c = u'/';
  }
  ReplaceAll(&result, u"//", u"/");
  return result;
}

void TrimRight(std::u16string* text) {
  size_t end = text->size();
  while (end > 0 && IsTrimmed((*text)[end - 1])) --end;
  text->resize(end);
}

void TrimLeft(std::u16string* text) {
  size_t start = 0;
  while (start < text->size() && IsTrimmed((*text)[start])) ++start;
  text->erase(0, start);
}

std::vector<std::u16string> SplitString(const std::u16string& text,
                                        const std::u16string& delimiters) {
  std::vector<std::u16string> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    // Skips a whole run of delimiters, which is why ",a,,b," split at "," gives just "a" and "b".
    const size_t start = text.find_first_not_of(delimiters, pos);
    if (start == std::u16string::npos) break;
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::u16string::npos) end = text.size();
    tokens.push_back(text.substr(start, end - start));
    pos = end;
  }
  return tokens;
}

size_t ReplaceAll(std::u16string* text, const std::u16string& search,
                  const std::u16string& replacement) {
  return obase::ReplaceAll(text, search, replacement);
}

bool PathIsRelative(const std::u16string& path) {
  return path.empty() || (path[0] != u'/' && path[0] != u'\\');
}

// The text must end in NUL: the unit after a high surrogate is read without a length check. At the
// NUL the position stays put, and a lone surrogate counts as one character.
size_t CharNext(const char16_t* text, size_t pos) {
  if (text[pos] == 0) return pos;
  if (text[pos] >= 0xD800 && text[pos] <= 0xDBFF && text[pos + 1] >= 0xDC00 &&
      text[pos + 1] <= 0xDFFF) {
    return pos + 2;
  }
  return pos + 1;
}

long ReadDecimal(const std::u16string& text, size_t pos, size_t* end) {
  size_t i = pos;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  size_t digits = i;
  long value = 0;
  // Digits past the cap are consumed but dropped: "12345678901" gives 123456789, and `end` still
  // lies behind the whole run.
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    // Large enough for any size in a skin; longer digit runs stop growing instead of overflowing.
    if (value < 100000000) value = value * 10 + (text[i] - u'0');
    ++i;
  }
  if (end) *end = i == digits ? pos : i;
  if (i == digits) return 0;
  return negative ? -value : value;
}

int ReadInt(const std::u16string& text) { return static_cast<int>(ReadDecimal(text, 0, nullptr)); }

std::vector<int> ReadNumberList(const std::u16string& text, size_t count) {
  std::vector<int> values;
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    // For "4,8" and count 4, the second number ends at 3, so pos becomes 4, beyond the size, and
    // two zeros follow.
    if (pos > text.size()) {
      values.push_back(0);
      continue;
    }
    size_t end = pos;
    values.push_back(static_cast<int>(ReadDecimal(text, pos, &end)));
    pos = end + 1;
  }
  return values;
}

bool IsTrue(const std::u16string& value) { return value == u"true"; }

// Matches parts of words as well: "center" is found in "vcenter".
bool Contains(const std::u16string& text, const char16_t* part) {
  return text.find(part) != std::u16string::npos;
}

void ForEachListedAttribute(
    const std::u16string& list,
    const std::function<void(const std::u16string& name, const std::u16string& value)>& visit) {
  size_t pos = 0;
  while (pos < list.size()) {
    std::u16string name;
    while (pos < list.size() && list[pos] != u'=') {
      size_t next = CharNext(list.data(), pos);
      name.append(list, pos, next - pos);
      pos = next;
    }
    // The size test comes first because the name loop may have run to the end of the list. Pairs
    // visited before a malformed one stay visited.
    if (pos + 1 >= list.size() || list[pos] != u'=' || list[pos + 1] != u'"') return;
    pos += 2;
    size_t close = list.find(u'"', pos);
    if (close == std::u16string::npos) return;
    visit(name, list.substr(pos, close - pos));
    pos = close + 1;
    if (pos + 1 >= list.size() || list[pos] != u' ') return;
    ++pos;
  }
}

}  // namespace ui
