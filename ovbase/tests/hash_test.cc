#include "base/hash.h"

#include <openssl/evp.h>

#include <cstdint>
#include <string>

#include "base/md5.h"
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

std::string Md5Hex(const std::string& data) {
  base::MD5Digest digest;
  base::MD5Sum(data.data(), data.size(), &digest);
  return base::MD5DigestToBase16(digest);
}

TEST(MD5Test, Rfc1321Suite) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.digest, Md5Hex(c.input)) << c.input;
}

TEST(MD5Test, BlockBoundariesMatchOpenSsl) {
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::string input;
    for (size_t i = 0; i < length; ++i) input.push_back(static_cast<char>(i * 7 + 3));
    EXPECT_EQ(OpenSslHex(EVP_md5(), input), Md5Hex(input)) << length;
  }
}

TEST(MD5Test, IncrementalUpdatesMatchOneShot) {
  std::string input(300, 'x');
  base::MD5Context context;
  base::MD5Init(&context);
  base::MD5Update(&context, input.data(), 10);
  base::MD5Update(&context, input.data() + 10, 100);
  base::MD5Update(&context, input.data() + 110, 190);
  base::MD5Digest digest;
  base::MD5Final(&digest, &context);
  EXPECT_EQ(Md5Hex(input), base::MD5DigestToBase16(digest));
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
  EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", hex(std::string(1000000, 'a')));
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 200u}) {
    std::string input(length, static_cast<char>(length));
    EXPECT_EQ(OpenSslHex(EVP_sha1(), input), hex(input)) << length;
  }
}

// The one-byte path of SuperFastHash written out step by step.
uint32_t OneByteHash(int8_t byte) {
  uint32_t hash = 1;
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
