/*
 * Formats numbers as decimal text: integers by splitting off digits into a local buffer, doubles
 * through snprintf.
 */
#include "base/strings/string_number_conversions.h"

#include <cstdio>

namespace base {

namespace {

template <typename Unsigned>
std::string UnsignedToString(Unsigned magnitude, bool negative) {
  // Holds the longest case, the 20 digits of the largest 64-bit value. Digits come out lowest
  // first, so the text is built backwards from the end.
  char buffer[24];
  char* end = buffer + sizeof(buffer);
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--p = '-';
  return std::string(p, end);
}

template <typename Signed, typename Unsigned>
std::string SignedToString(Signed value) {
  // Negate in the unsigned type so the most negative value needs no special case.
  Unsigned magnitude = static_cast<Unsigned>(value);
  // With a 32-bit int, -5 converts to 4294967291, and 0 minus that wraps round to 5.
  if (value < 0) magnitude = static_cast<Unsigned>(0) - magnitude;
  return UnsignedToString(magnitude, value < 0);
}

}  // namespace

std::string IntToString(int value) { return SignedToString<int, unsigned>(value); }
std::string UintToString(unsigned value) { return UnsignedToString(value, false); }
std::string Int64ToString(int64_t value) { return SignedToString<int64_t, uint64_t>(value); }
std::string Uint64ToString(uint64_t value) { return UnsignedToString(value, false); }

std::string DoubleToString(double value) {
  // This call only measures: 1.5 gives "1.500000", length 8, so 9 bytes are reserved to hold the
  // terminator, and resize drops it again.
  int length = std::snprintf(nullptr, 0, "%f", value);
  if (length < 0) return std::string();
  std::string result(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&result[0], result.size(), "%f", value);
  result.resize(static_cast<size_t>(length));
  return result;
}

}  // namespace base
