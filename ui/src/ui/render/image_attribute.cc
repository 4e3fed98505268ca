#include "ui/render/image_attribute.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

bool IsBlank(char16_t c) { return c <= 32; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A decimal number from `pos` as wcstol reads it (leading blanks, a sign, digits; clamped to 32
// bits); `*end` is where the reading stopped, `pos` when there was no number.
int32_t ReadSigned(const std::u16string& text, size_t pos, size_t* end) {
  size_t i = pos;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i >= text.size() || !IsDigit(text[i])) {
    *end = pos;
    return 0;
  }
  int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (value <= std::numeric_limits<int32_t>::max()) value = value * 10 + (text[i] - u'0');
  }
  *end = i;
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Four numbers, each read from the character after the previous one ended, so any single
// separator works. Numbers missing at the end of the value read as 0.
RECT ReadFour(const std::u16string& value) {
  LONG numbers[4] = {0, 0, 0, 0};
  size_t pos = 0;
  for (LONG& number : numbers) {
    if (pos >= value.size()) break;
    size_t end = pos;
    number = ReadSigned(value, pos, &end);
    pos = end + 1;
  }
  return RECT{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// wcstoul's reading reduced to its low 8 bits (a negative number wraps as it does there).
uint8_t ReadFade(const std::u16string& value) {
  size_t end = 0;
  int32_t number = ReadSigned(value, 0, &end);
  return static_cast<uint8_t>(static_cast<uint32_t>(number) & 0xFF);
}

void ApplyPair(const std::u16string& name, const std::u16string& value, ImageAttribute* out) {
  if (value.empty()) return;
  if (name == u"file" || name == u"res") {
    out->file = value;
  } else if (name == u"dest") {
    out->dest = ReadFour(value);
  } else if (name == u"source") {
    out->source = ReadFour(value);
  } else if (name == u"corner") {
    out->corner = ReadFour(value);
  } else if (name == u"fade") {
    out->fade = ReadFade(value);
  } else if (name == u"xtiled") {
    out->xtiled = value == u"true";
  } else if (name == u"ytiled") {
    out->ytiled = value == u"true";
  }
}

}  // namespace

void ImageAttribute::SetDefaults() { *this = ImageAttribute(); }

void ImageAttribute::ApplyImageString(const std::u16string& text) {
  // The text ends at its first NUL, as a wide string handed over by pointer does.
  const size_t size = std::min(text.size(), text.find(u'\0'));
  size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < size && IsBlank(text[pos])) pos = CharNext(text.c_str(), pos);
  };
  while (pos < size) {
    skip_blanks();
    size_t name_start = pos;
    while (pos < size && text[pos] != u'=' && !IsBlank(text[pos]))
      pos = CharNext(text.c_str(), pos);
    std::u16string name = text.substr(name_start, pos - name_start);
    skip_blanks();
    if (pos >= size || text[pos] != u'=') return;
    ++pos;
    skip_blanks();
    if (pos >= size || text[pos] != u'\'') return;
    ++pos;
    size_t value_start = pos;
    while (pos < size && text[pos] != u'\'') pos = CharNext(text.c_str(), pos);
    if (pos >= size) return;
    ApplyPair(name, text.substr(value_start, pos - value_start), this);
    ++pos;
    if (pos >= size || text[pos] != u' ' || pos + 1 >= size) return;
  }
}

}  // namespace ui
