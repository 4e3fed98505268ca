/*
 * Reads a whole number strictly: sign and prefix first, then digits into an unsigned magnitude,
 * then the range check.
 */
#include "common/whole_number.h"

namespace common {
namespace {

// The value of `c` as a digit below `base`, or -1.
int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') {
    digit = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    digit = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    digit = c - 'A' + 10;
  }
  return digit < base ? digit : -1;
}

}  // namespace

bool ParseWholeNumber(const std::string& text, NumberForms forms, int64_t low, int64_t high,
                      int64_t* value) {
  size_t at = 0;
  const bool negative = low < 0 && !text.empty() && text[0] == '-';
  if (negative) at = 1;
  int base = 10;
  if (!negative && forms == NumberForms::kDecimalOrHex && text.size() > 2 && text[0] == '0' &&
      (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  // Refuses an empty text and a lone '-'. A bare "0x" stays decimal and fails at its 'x'.
  if (at == text.size()) return false;
  // The magnitude, held in 64 bits without sign: one more than INT64_MAX fits, for INT64_MIN.
  constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX) + 1;
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at], base);
    // Tested before multiplying, so nothing wraps: after 922337203685477580 a digit 8 still passes
    // and a 9 is refused.
    if (digit < 0 || magnitude > (kLimit - static_cast<uint64_t>(digit)) / base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
  }
  if (!negative && magnitude == kLimit) return false;
  // Negated while unsigned, because a magnitude of 2^63 has no positive int64_t to negate.
  const int64_t number =
      negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

}  // namespace common
