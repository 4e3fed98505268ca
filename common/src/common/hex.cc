/*
 * Looks up each nibble in a digit string and fills a text sized beforehand.
 */
#include "common/hex.h"

#include <cstdint>

namespace common {

std::string HexEncode(const void* data, size_t length, HexCase letters) {
  const char* digits = letters == HexCase::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::string text(length * 2, '\0');
  for (size_t i = 0; i < length; ++i) {
    // Byte 0xA5 gives index 10, then 5: "a5" in lower case.
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace common
