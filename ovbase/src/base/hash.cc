/*
 * Computes a 32-bit hash by mixing in four bytes at a time, then a tail of up to three bytes, then
 * a final scramble. Both Hash overloads end in SuperFastHash.
 */
#include "base/hash.h"

#include <limits>

namespace base {

namespace {

// Builds the value low byte first from single bytes, so neither host byte order nor alignment
// matters.
uint32_t Get16Bits(const char* p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8);
}

// The last byte of a tail is taken as a signed 8-bit value.
uint32_t SignedByte(char c) {
  // Sign extension turns byte 0x80 into 0xFFFFFF80; an unsigned reading would change the hashes.
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}

}  // namespace

uint32_t SuperFastHash(const char* data, int length) {
  if (length <= 0 || data == nullptr) return 0;
  uint32_t hash = static_cast<uint32_t>(length);
  // A length of 11 gives two groups of four and a remainder of 3.
  int remainder = length & 3;
  for (int groups = length >> 2; groups > 0; --groups) {
    hash += Get16Bits(data);
    uint32_t tmp = (Get16Bits(data + 2) << 11) ^ hash;
    hash = (hash << 16) ^ tmp;
    data += 4;
    hash += hash >> 11;
  }
  switch (remainder) {
    case 3:
      hash += Get16Bits(data);
      hash ^= hash << 16;
      hash ^= SignedByte(data[2]) << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += Get16Bits(data);
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      hash += SignedByte(data[0]);
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
  }
  // Avalanche the last bits.
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

uint32_t Hash(const char* data, size_t length) {
  // A larger length does not fit the int parameter, so it yields 0, as empty data does.
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
  return SuperFastHash(data, static_cast<int>(length));
}

uint32_t Hash(const std::string& str) { return Hash(str.data(), str.size()); }

}  // namespace base
