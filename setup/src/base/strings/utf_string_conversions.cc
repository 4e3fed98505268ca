/*
 * Converts text between UTF-8 and UTF-16. Both directions walk the input one code point at a time,
 * collect the output in a bounded chunk and append each full chunk to the caller's string.
 * Malformed UTF-8 makes the whole result empty instead of partial, so the result alone does not
 * tell it from empty input. The overloads that return a string only wrap the ones taking a pointer
 * and a length.
 */
#include "base/strings/utf_string_conversions.h"

#include <cstdint>

namespace obase {
inline namespace vokinst {
namespace {

// Decoding works through chunks of this many units, as the result must not depend on it.
constexpr size_t kDecodeChunk = 4096;
constexpr size_t kEncodeChunk = 8192;

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// The value decides the length: its top bits go into the lead byte and six bits into each byte
// after it, so 0x20AC becomes E2 82 AC.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// Returns the number of bytes read and sets code_point, or returns 0 and sets bad_length to the
// bytes that fitted before the sequence broke. E2 82 AC gives 3 and 0x20AC; E2 82 41 gives 0 with
// a bad_length of 2. The lead is read unchecked, so pos must be below length.
size_t DecodeUtf8Sequence(const uint8_t* in, size_t length, size_t pos, uint32_t* code_point,
                          size_t* bad_length) {
  const uint8_t lead = in[pos];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  size_t extra = 0;
  uint8_t second_lo = 0x80, second_hi = 0xBF;
  uint32_t value = 0;
  // C0 and C1 are left out, as they could only spell values below 0x80 in two bytes.
  if (InRange(lead, 0xC2, 0xDF)) {
    extra = 1;
    value = lead & 0x1F;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    extra = 2;
    value = lead & 0x0F;
    // The narrowed second byte refuses overlong forms after E0 and F0, surrogates after ED and
    // values above 0x10FFFF after F4.
    if (lead == 0xE0) second_lo = 0xA0;
    if (lead == 0xED) second_hi = 0x9F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    extra = 3;
    value = lead & 0x07;
    if (lead == 0xF0) second_lo = 0x90;
    if (lead == 0xF4) second_hi = 0x8F;
  } else {
    *bad_length = 1;
    return 0;
  }
  for (size_t i = 1; i <= extra; ++i) {
    if (pos + i >= length) {
      *bad_length = i;
      return 0;
    }
    const uint8_t b = in[pos + i];
    const bool ok = i == 1 ? InRange(b, second_lo, second_hi) : InRange(b, 0x80, 0xBF);
    if (!ok) {
      *bad_length = i;
      return 0;
    }
    value = (value << 6) | (b & 0x3F);
  }
  *code_point = value;
  return extra + 1;
}

void AppendUtf16CodePoint(uint32_t code_point, std::u16string* out) {
  if (code_point >= 0x10000) {
    // For 0x1F600 this leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
    code_point -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(code_point));
  }
}

void UTF8ToUTF16(const char* bytes, size_t length, std::u16string* out) {
  out->clear();
  if (bytes == nullptr) return;
  const auto* in = reinterpret_cast<const uint8_t*>(bytes);
  std::u16string chunk;
  // A chunk holds at most 4095 units before an append that adds up to two, so it never has to
  // grow.
  chunk.reserve(kDecodeChunk + 1);
  size_t pos = 0;
  while (pos < length) {
    uint32_t cp = 0;
    size_t bad_length = 0;
    const size_t taken = DecodeUtf8Sequence(in, length, pos, &cp, &bad_length);
    if (taken == 0) {
      // Earlier chunks may already be in out, so they are dropped too.
      out->clear();
      return;
    }
    pos += taken;
    AppendUtf16CodePoint(cp, &chunk);
    if (chunk.size() >= kDecodeChunk) {
      out->append(chunk);
      chunk.clear();
    }
  }
  out->append(chunk);
}

void UTF16ToUTF8(const char16_t* text, size_t length, std::string* out) {
  out->clear();
  if (text == nullptr) return;
  std::string chunk;
  chunk.reserve(kEncodeChunk + 4);
  for (size_t i = 0; i < length; ++i) {
    uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Without this check the read of text[i + 1] would go past the given length.
      if (i + 1 == length) {
        out->clear();
        return;
      }
      const uint32_t low = text[i + 1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(unit, &chunk);
    if (chunk.size() >= kEncodeChunk) {
      out->append(chunk);
      chunk.clear();
    }
  }
  out->append(chunk);
}

// The size is passed on, so a NUL inside the text does not end it.
std::u16string UTF8ToUTF16(const std::string& bytes) {
  std::u16string out;
  UTF8ToUTF16(bytes.data(), bytes.size(), &out);
  return out;
}

std::string UTF16ToUTF8(const std::u16string& text) {
  std::string out;
  UTF16ToUTF8(text.data(), text.size(), &out);
  return out;
}

}  // namespace vokinst
}  // namespace obase
