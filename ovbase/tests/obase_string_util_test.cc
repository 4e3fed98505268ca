/*
 * Compares the hex, digest, formatting and UTF conversion helpers with fixed expected results. The
 * digest helpers write a terminated hex string into a buffer owned by the caller and report
 * through their return value, 0 meaning success. The two digests signal a refused pointer
 * differently, so the tests pin the exact codes.
 */
#include <cstring>
#include <string>

#include "extension/string_util.h"
#include "gtest/gtest.h"

namespace {

TEST(ObaseHexTest, EncodesEachByte) {
  // The explicit length keeps the leading zero byte, which a plain C string would take as its end.
  EXPECT_EQ("00abff", obase::BinaryToHexString(std::string("\x00\xab\xff", 3)));
  EXPECT_EQ("", obase::BinaryToHexString(std::string()));
  const unsigned char bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89};
  EXPECT_EQ("0123456789", obase::BinaryToHexString(bytes, sizeof(bytes)));
}

TEST(ObaseDigestTest, Md5HexDigest) {
  char out[33];
  // Filling the buffer with 'x' makes the comparison depend on the helper writing its own
  // terminator after 32 digits.
  std::memset(out, 'x', sizeof(out));
  EXPECT_EQ(0, obase::GetMD5HexDigest("", 0, out));
  EXPECT_STREQ("d41d8cd98f00b204e9800998ecf8427e", out);
  // Null is accepted when the length is 0 and gives the digest of empty input.
  EXPECT_EQ(0, obase::GetMD5HexDigest(nullptr, 0, out));
  EXPECT_STREQ("d41d8cd98f00b204e9800998ecf8427e", out);
  EXPECT_EQ(0, obase::GetMD5HexDigest("abc", 3, out));
  EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72", out);
}

TEST(ObaseDigestTest, Md5RejectsNullPointers) {
  EXPECT_EQ(-1, obase::GetMD5HexDigest("abc", 3, nullptr));
  char out[33] = "untouched";
  EXPECT_EQ(-1, obase::GetMD5HexDigest(nullptr, 5, out));
  EXPECT_STREQ("untouched", out);
}

TEST(ObaseDigestTest, Sha1HexDigest) {
  char out[41];
  EXPECT_EQ(0, obase::GetSHA1HexDigest("abc", 3, out));
  EXPECT_STREQ("a9993e364706816aba3e25717850c26c9cd0d89d", out);
  EXPECT_EQ(0, obase::GetSHA1HexDigest(nullptr, 0, out));
  EXPECT_STREQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", out);
}

TEST(ObaseDigestTest, Sha1RejectsNullPointers) {
  char out[41] = "untouched";
  EXPECT_EQ(1, obase::GetSHA1HexDigest(nullptr, 3, out));
  EXPECT_STREQ("untouched", out);
  EXPECT_EQ(1, obase::GetSHA1HexDigest("abc", 3, nullptr));
}

TEST(ObaseStringPrintfTest, BothForms) {
  EXPECT_EQ("id-42", obase::StringPrintf("id-%d", 42));
  std::string dst = "old";
  std::string copy = obase::StringPrintf(&dst, "%s/%s", "a", "b");
  // The old content is replaced, not appended to.
  EXPECT_EQ("a/b", dst);
  EXPECT_EQ("a/b", copy);
}

TEST(ObaseUtfTest, Conversions) {
  EXPECT_EQ(u"\u4e16\u754c", obase::UTF8ToUTF16("\xe4\xb8\x96\xe7\x95\x8c"));
  EXPECT_EQ("\xe4\xb8\x96\xe7\x95\x8c", obase::UTF16ToUTF8(u"\u4e16\u754c"));
}

}  // namespace
