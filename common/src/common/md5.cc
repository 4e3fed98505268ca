/*
 * Computes MD5 digests, in one call or piecewise through a context that is initialised, updated
 * any number of times and finalised. Updates gather bytes into 64-byte blocks and run each through
 * the transform; finalising feeds the padding and length through the same update path. The bit
 * count serves twice, as the message length and as the fill level of the buffer.
 */
#include "common/md5.h"

#include <cstring>

#include "common/hex.h"

namespace common {

namespace {

// n must be 1 to 31, since shifting 32 bits by 32 is undefined; the shifts in kShifts run from 4
// to 23.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembling the word byte by byte gives the same value on any host byte order and needs no
// alignment.
uint32_t ReadLittleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLittleEndian32(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = ReadLittleEndian32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round of 16 steps visits all 16 words once in its own order; here i = 16, 17, 18 pick
      // words 1, 6, 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The unsigned sums wrap modulo 2^32, which the algorithm relies on.
    uint32_t rotated = RotateLeft(a + f + kSines[i] + words[g], kShifts[i]);
    // The order matters: each variable is passed on before it is overwritten, and b comes last
    // because c needs its old value.
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5Init(MD5Context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->bit_count[0] = 0;
  context->bit_count[1] = 0;
}

void MD5Update(MD5Context* context, const void* data, size_t length) {
  const uint8_t* input = static_cast<const uint8_t*>(data);
  // Taken before the count is updated: after 70 bytes the count is 560 bits, and 560 >> 3 & 0x3F
  // leaves 6 bytes waiting.
  size_t buffered = (context->bit_count[0] >> 3) & 0x3F;
  // Joining both halves into 64 bits carries an overflow of the low word into the high one.
  uint64_t bits = (static_cast<uint64_t>(context->bit_count[1]) << 32 | context->bit_count[0]) +
                  (static_cast<uint64_t>(length) << 3);
  context->bit_count[0] = static_cast<uint32_t>(bits);
  context->bit_count[1] = static_cast<uint32_t>(bits >> 32);
  if (buffered > 0) {
    size_t take = 64 - buffered;
    if (length < take) {
      std::memcpy(context->buffer + buffered, input, length);
      return;
    }
    std::memcpy(context->buffer + buffered, input, take);
    MD5Transform(context->state, context->buffer);
    input += take;
    length -= take;
  }
  // Whole blocks straight from the input.
  while (length >= 64) {
    MD5Transform(context->state, input);
    input += 64;
    length -= 64;
  }
  // The buffer is empty by now, so the remainder goes to its start; the next call finds its length
  // from the bit count.
  if (length > 0) std::memcpy(context->buffer, input, length);
}

void MD5Final(MD5Digest* digest, MD5Context* context) {
  uint8_t length_bytes[8];
  // The length is saved before padding, because MD5Update adds the padding to the count as well.
  WriteLittleEndian32(context->bit_count[0], length_bytes);
  WriteLittleEndian32(context->bit_count[1], length_bytes + 4);
  size_t buffered = (context->bit_count[0] >> 3) & 0x3F;
  // Pad with 0x80 and zeros up to byte 56 of the last block (an extra block when fewer than 8
  // bytes remain after the 0x80), then the bit length.
  uint8_t padding[64] = {0x80};
  // With 3 bytes buffered the padding is 53, reaching 56; with 60 it is 60, reaching 120, which is
  // byte 56 of the next block.
  size_t pad_length = buffered < 56 ? 56 - buffered : 120 - buffered;
  MD5Update(context, padding, pad_length);
  // These 8 bytes complete the block, so the last transform has run before the state is written
  // out.
  MD5Update(context, length_bytes, 8);
  for (int i = 0; i < 4; ++i) WriteLittleEndian32(context->state[i], digest->a + 4 * i);
  std::memset(context, 0, sizeof(*context));
}

void MD5Sum(const void* data, size_t length, MD5Digest* digest) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, data, length);
  MD5Final(digest, &context);
}

std::string MD5DigestToBase16(const MD5Digest& digest) {
  return HexEncode(digest.a, sizeof(digest.a));
}

}  // namespace common
