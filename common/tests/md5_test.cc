/*
 * Compares the MD5 functions with fixed digests, with OpenSSL's result for the same bytes, and
 * with their own one-shot result when an input arrives in pieces; the hex encoder is checked by
 * itself. Both digest helpers end in lower-case hex, so a mismatch prints as readable text.
 */
#include "common/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "common/hex.h"

namespace common {
namespace {

// An independent oracle: OpenSSL's MD5, as lower-case hex.
std::string OpenSslMd5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr));
  return HexEncode(digest, length);
}

std::string Md5Hex(const std::string& data) {
  MD5Digest digest;
  MD5Sum(data.data(), data.size(), &digest);
  return MD5DigestToBase16(digest);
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
  // MD5 pads with one marker byte and an 8-byte length up to a multiple of 64. So 55 + 9 = 64
  // still fits one block and 56 needs a second, as 119 + 9 = 128 fits two and 120 needs a third.
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::string input;
    for (size_t i = 0; i < length; ++i) input.push_back(static_cast<char>(i * 7 + 3));
    EXPECT_EQ(OpenSslMd5Hex(input), Md5Hex(input)) << length;
  }
}

TEST(MD5Test, IncrementalUpdatesMatchOneShot) {
  std::string input(300, 'x');
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, input.data(), 10);
  // The pieces end at offsets 10, 110 and 300, none a multiple of 64, so this call and the next
  // each start in a partly filled block.
  MD5Update(&context, input.data() + 10, 100);
  MD5Update(&context, input.data() + 110, 190);
  MD5Digest digest;
  MD5Final(&digest, &context);
  EXPECT_EQ(Md5Hex(input), MD5DigestToBase16(digest));
}

TEST(HexTest, HighNibbleFirstInEitherCase) {
  const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ("000fa5ff", HexEncode(bytes, sizeof(bytes)));
  EXPECT_EQ("000FA5FF", HexEncode(bytes, sizeof(bytes), HexCase::kUpper));
  EXPECT_EQ("", HexEncode(bytes, 0));
}

}  // namespace
}  // namespace common
