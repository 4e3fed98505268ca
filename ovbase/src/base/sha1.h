#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

constexpr size_t kSHA1Length = 20;

// The SHA-1 digest (FIPS 180-4) of the bytes, written big-endian word by word.
void SHA1HashBytes(const uint8_t* data, size_t length, uint8_t digest[kSHA1Length]);

}  // namespace base
