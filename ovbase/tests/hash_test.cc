/*
 * Compares the SHA-1 code with published digests and with OpenSSL, and the 32-bit string hash with
 * a step-by-step calculation of its one-byte case. Helper functions compute the expected values
 * apart from the code under test, so a shared mistake is unlikely to hide.
 */
#include "base/hash.h"

#include <openssl/evp.h>

#include <cstdint>
#include <string>

#include "base/sha1.h"
#include "extension/string_util.h"
#include "gtest/gtest.h"

namespace {

// An independent oracle: OpenSSL's digests, as lower-case hex.
std::string OpenSslHex(const EVP_MD* md, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr));
  return obase::BinaryToHexString(digest, length);
}

TEST(SHA1Test, FipsVectorsAndOracle) {
  auto hex = [](const std::string& s) {
    uint8_t digest[base::kSHA1Length];
    base::SHA1HashBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size(), digest);
    return obase::BinaryToHexString(digest, sizeof(digest));
  };
  EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", hex(""));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hex("abc"));
  EXPECT_EQ("84983e441c3bd26ebaae4aa1f95129e5e54670f1",
            hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
  // A million bytes pass through the block loop many times.
  EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", hex(std::string(1000000, 'a')));
  // Lengths around the padding limit: 55 bytes plus one marker byte and the 8-byte length fill one
  // 64-byte block exactly, while 56 bytes need a second block.
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 200u}) {
    std::string input(length, static_cast<char>(length));
    EXPECT_EQ(OpenSslHex(EVP_sha1(), input), hex(input)) << length;
  }
}

// The one-byte path of SuperFastHash written out step by step.
uint32_t OneByteHash(int8_t byte) {
  // The hash is seeded with the input length, here 1.
  uint32_t hash = 1;
  // Sign extension matters: -128 is added as 0xFFFFFF80, giving 0xFFFFFF81, where an unsigned byte
  // would give 129.
  hash += static_cast<uint32_t>(static_cast<int32_t>(byte));
  hash ^= hash << 10;
  hash += hash >> 1;
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

TEST(HashTest, EmptyInputIsZero) {
  EXPECT_EQ(0u, base::Hash("", 0));
  EXPECT_EQ(0u, base::Hash(std::string()));
  // A null pointer or a negative length counts as empty input and must not be read.
  EXPECT_EQ(0u, base::SuperFastHash(nullptr, 4));
  EXPECT_EQ(0u, base::SuperFastHash("abcd", -1));
}

TEST(HashTest, LastByteIsSigned) {
  EXPECT_EQ(OneByteHash(-128), base::Hash("\x80", 1));
  EXPECT_EQ(OneByteHash(127), base::Hash("\x7f", 1));
  EXPECT_NE(base::Hash("\x80", 1), base::Hash("\x7f", 1));
  // In a three-byte tail the last byte is signed too.
  EXPECT_NE(base::Hash("ab\x80", 3), base::Hash("ab\x7f", 3));
}

TEST(HashTest, DependsOnEveryByteAndLength) {
  std::string a = "handle table key 1";
  std::string b = "handle table key 2";
  EXPECT_NE(base::Hash(a), base::Hash(b));
  EXPECT_EQ(base::Hash(a), base::Hash(a.data(), a.size()));
  EXPECT_NE(base::Hash("aaaa", 4), base::Hash("aaaaa", 5));
}

}  // namespace
