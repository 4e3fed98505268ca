/*
 * Converts text between UTF-8 and UTF-16, and checks, repairs or escapes UTF-8. Two decoders read
 * one character at a position and return how many units it took, or 0 when it is ill-formed. The
 * whole-text functions loop over them, advance by that count and decide themselves what a 0 means.
 * A loop that goes on after a 0 moves by at least one unit, so it ends. Nothing is kept between
 * calls.
 */
#include "common/utf.h"

namespace common {
namespace {

bool InRange(uint32_t value, uint32_t lo, uint32_t hi) { return value >= lo && value <= hi; }

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends "\xNN" for `byte`.
void AppendEscapedByte(uint8_t byte, std::string* out) {
  out->append("\\x");
  out->push_back(kHexDigits[byte >> 4]);
  out->push_back(kHexDigits[byte & 0xF]);
}

}  // namespace

// The bad length is the index of the first byte that does not fit: E2 82 41 fails at index 2, so
// two bytes are bad and 41 is read afresh as a letter.
size_t DecodeUtf8Sequence(const uint8_t* in, size_t length, size_t pos, uint32_t* code_point,
                          size_t* bad_length) {
  const uint8_t lead = in[pos];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  size_t extra = 0;
  // Some leads narrow the range of the second byte only. E0 9F is thus refused at once, and the
  // finished value needs no check for overlong forms, surrogates or the upper limit.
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
    // Each trail adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  *code_point = value;
  return extra + 1;
}

size_t DecodeUtf16Sequence(const char16_t* in, size_t length, size_t pos, uint32_t* code_point) {
  const uint32_t unit = in[pos];
  *code_point = unit;
  if (!InRange(unit, 0xD800, 0xDFFF)) return 1;
  // The bound is tested before the next unit is read. D83D DE00 gives 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600.
  if (unit <= 0xDBFF && pos + 1 < length && InRange(in[pos + 1], 0xDC00, 0xDFFF)) {
    *code_point = 0x10000 + ((unit - 0xD800) << 10) + (in[pos + 1] - 0xDC00u);
    return 2;
  }
  return 0;
}

// The value is not checked: above U+10FFFF the four-byte branch would write bytes that are not
// UTF-8.
size_t AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
    return 1;
  }
  if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    return 2;
  }
  if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    return 3;
  }
  out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
  out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
  out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
  out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  return 4;
}

size_t AppendUtf16(uint32_t code_point, std::u16string* out) {
  if (code_point < 0x10000) {
    out->push_back(static_cast<char16_t>(code_point));
    return 1;
  }
  // What is left must fit in 20 bits, ten for each unit: 0x1F600 leaves 0xF600, which splits into
  // D83D and DE00.
  code_point -= 0x10000;
  out->push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out->push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
  return 2;
}

// A null `bytes` counts as empty text and succeeds, whatever `length` says.
bool Utf8ToUtf16(const char* bytes, size_t length, IllFormedUtf8 policy, std::u16string* out) {
  out->clear();
  if (bytes == nullptr) return true;
  const auto* in = reinterpret_cast<const uint8_t*>(bytes);
  bool well_formed = true;
  size_t pos = 0;
  while (pos < length) {
    uint32_t code_point = 0;
    size_t bad_length = 0;
    const size_t taken = DecodeUtf8Sequence(in, length, pos, &code_point, &bad_length);
    if (taken != 0) {
      AppendUtf16(code_point, out);
      pos += taken;
      continue;
    }
    well_formed = false;
    if (policy == IllFormedUtf8::kFail) {
      out->clear();
      return false;
    }
    // Only the first byte is escaped here. The trail bytes after it cannot start a sequence, so
    // each comes back to this branch on a later turn.
    if (policy == IllFormedUtf8::kEscapeEachByte) {
      std::string escaped;
      AppendEscapedByte(in[pos], &escaped);
      out->append(escaped.begin(), escaped.end());
      ++pos;
      continue;
    }
    out->push_back(static_cast<char16_t>(kReplacementCharacter));
    // For E2 82 41 the maximal subpart gives one U+FFFD, while replacing each byte gives two, as
    // 82 then fails by itself.
    pos += policy == IllFormedUtf8::kReplaceMaximalSubpart ? bad_length : 1;
  }
  return well_formed;
}

namespace {

// The length of the well-formed sequence at bytes[pos] (with its code point), or 0 when the
// sequence there is ill-formed.
size_t SequenceAt(std::string_view bytes, size_t pos, uint32_t* code_point) {
  size_t bad_length = 0;
  return DecodeUtf8Sequence(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pos,
                            code_point, &bad_length);
}

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) {
  uint32_t code_point = 0;
  for (size_t pos = 0, taken = 0; pos < bytes.size(); pos += taken) {
    taken = SequenceAt(bytes, pos, &code_point);
    if (taken == 0) return false;
  }
  return true;
}

std::string EscapedBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  uint32_t code_point = 0;
  for (size_t pos = 0, taken = 0; pos < bytes.size(); pos += taken) {
    taken = SequenceAt(bytes, pos, &code_point);
    // `taken` is tested first because a failed decode leaves `code_point` from an earlier turn.
    // The characters escaped here are one byte long, so a step of 1 passes them whole.
    if (taken == 0 || code_point < 0x20 || code_point == 0x7F || code_point == '\\') {
      AppendEscapedByte(static_cast<uint8_t>(bytes[pos]), &out);
      taken = 1;
    } else {
      out.append(bytes.substr(pos, taken));
    }
  }
  return out;
}

// Well-formed sequences are copied as bytes, not encoded again. `out` must not be `text` itself,
// since it is cleared before the text is read.
bool ReplaceIllFormedUtf8(const std::string& text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  bool well_formed = true;
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t code_point = 0;
    size_t bad_length = 0;
    const size_t taken = DecodeUtf8Sequence(in, text.size(), pos, &code_point, &bad_length);
    if (taken != 0) {
      out->append(text, pos, taken);
      pos += taken;
      continue;
    }
    well_formed = false;
    AppendUtf8(kReplacementCharacter, out);
    pos += bad_length;
  }
  return well_formed;
}

bool Utf16ToUtf8(const char16_t* text, size_t length, LoneSurrogate policy, std::string* out) {
  out->clear();
  if (text == nullptr) return true;
  bool paired = true;
  size_t pos = 0;
  while (pos < length) {
    uint32_t code_point = 0;
    const size_t taken = DecodeUtf16Sequence(text, length, pos, &code_point);
    if (taken != 0) {
      AppendUtf8(code_point, out);
      pos += taken;
      continue;
    }
    paired = false;
    // After a 0 `code_point` holds the surrogate's own value, which the three-byte branch encodes:
    // D800 becomes ED A0 80. Only one unit is passed, so a pair that follows is still read whole.
    AppendUtf8(policy == LoneSurrogate::kReplace ? kReplacementCharacter : code_point, out);
    ++pos;
  }
  return paired;
}

}  // namespace common
