#include "ui/utils/ui_string_util.h"

#include <cstdint>
#include <cstring>

namespace ui {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsTrimmed(char16_t c) { return c == 32 || c <= 29; }

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

void AppendCodePoint(uint32_t cp, std::u16string* out) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(cp));
  }
}

}  // namespace

std::u16string Utf8ToWideReplacing(const char* text, size_t length) {
  std::u16string out;
  if (text == nullptr) return out;
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  out.reserve(length);
  size_t pos = 0;
  while (pos < length) {
    const uint8_t lead = in[pos];
    if (lead < 0x80) {
      out.push_back(lead);
      ++pos;
      continue;
    }
    size_t extra = 0;
    uint8_t second_lo = 0x80, second_hi = 0xBF;
    uint32_t value = 0;
    if (InRange(lead, 0xC2, 0xDF)) {
      extra = 1;
      value = lead & 0x1F;
    } else if (InRange(lead, 0xE0, 0xEF)) {
      extra = 2;
      value = lead & 0x0F;
      if (lead == 0xE0) second_lo = 0xA0;
      if (lead == 0xED) second_hi = 0x9F;
    } else if (InRange(lead, 0xF0, 0xF4)) {
      extra = 3;
      value = lead & 0x07;
      if (lead == 0xF0) second_lo = 0x90;
      if (lead == 0xF4) second_hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++pos;
      continue;
    }
    // The maximal well-formed prefix of the sequence becomes one replacement character.
    size_t taken = 1;
    bool complete = true;
    for (; taken <= extra; ++taken) {
      if (pos + taken >= length) {
        complete = false;
        break;
      }
      const uint8_t b = in[pos + taken];
      const bool ok = taken == 1 ? InRange(b, second_lo, second_hi) : InRange(b, 0x80, 0xBF);
      if (!ok) {
        complete = false;
        break;
      }
      value = (value << 6) | (b & 0x3F);
    }
    if (complete) {
      AppendCodePoint(value, &out);
      pos += extra + 1;
    } else {
      out.push_back(kReplacement);
      pos += taken;
    }
  }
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

size_t CharNext(const char16_t* text, size_t pos) {
  if (text[pos] == 0) return pos;
  if (text[pos] >= 0xD800 && text[pos] <= 0xDBFF && text[pos + 1] >= 0xDC00 &&
      text[pos + 1] <= 0xDFFF) {
    return pos + 2;
  }
  return pos + 1;
}

}  // namespace ui
