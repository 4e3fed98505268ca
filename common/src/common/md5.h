#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace common {

struct MD5Digest {
  uint8_t a[16];
};

// Running MD5 state (RFC 1321).
struct MD5Context {
  uint32_t state[4];
  uint32_t bit_count[2];  // low word first
  uint8_t buffer[64];
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* data, size_t length);
// Writes the digest and wipes the context.
void MD5Final(MD5Digest* digest, MD5Context* context);
// The compression of one 64-byte block into the four state words.
void MD5Transform(uint32_t state[4], const uint8_t block[64]);

// The MD5 digest of the bytes; the context is wiped afterwards.
void MD5Sum(const void* data, size_t length, MD5Digest* digest);
// The digest as 32 lower-case hexadecimal digits.
std::string MD5DigestToBase16(const MD5Digest& digest);

}  // namespace common
