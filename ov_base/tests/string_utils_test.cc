/*
 * Checks the string helpers, largely through tables of inputs and expected results: formatting,
 * replacing, splitting, ASCII case, MD5 as hex, and UTF-8 to UTF-16 and back. The cases lean on
 * edges such as empty input, overlapping matches and malformed encodings.
 */
#include "ov_base/string_utils.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace ov_base {
namespace {

TEST(StringFormatTest, StackAndHeapPaths) {
  // These lengths straddle a 1024-byte buffer: with the terminator, 1023 characters need 1024
  // bytes and 1024 need 1025.
  const std::string a1023(1023, 'a');
  const std::string a1024(1024, 'b');
  EXPECT_EQ(StringFormat("%s", a1023.c_str()), a1023);
  EXPECT_EQ(StringFormat("%s", a1024.c_str()), a1024);
  const std::string big(100000, 'c');
  EXPECT_EQ(StringFormat("<%s>%d", big.c_str(), 7), "<" + big + ">7");
  EXPECT_EQ(StringFormat("%d-%s", 42, "x"), "42-x");
}

TEST(StringReplaceAllTest, Table) {
  // Matches are taken left to right without overlap: "aa" in "aaa" is replaced once and leaves the
  // last "a", giving "ba". An empty pattern matches nowhere and counts 0.
  struct Case {
    std::string pattern, replacement, subject, expected;
    unsigned count;
  } cases[] = {
      {"\\", "/", "C:\\a\\b", "C:/a/b", 2},
      {"aa", "b", "aaa", "ba", 1},
      {"a", "xyz", "banana", "bxyznxyznxyz", 3},
      {"ana", "", "banana", "bna", 1},
      {"", "x", "abc", "abc", 0},
      {"a", "x", "", "", 0},
      {"q", "x", "abc", "abc", 0},
  };
  for (auto& c : cases) {
    // The replacement works in place, so each row changes a copy and the table keeps its input for
    // the failure message.
    std::string subject = c.subject;
    EXPECT_EQ(StringReplaceAll(c.pattern, c.replacement, subject), c.count) << c.subject;
    EXPECT_EQ(subject, c.expected) << c.subject;
  }
}

TEST(StringSplitTest, DropsEmptyTokens) {
  EXPECT_EQ(StringSplit(",a,,b,", ","), (std::list<std::string>{"a", "b"}));
  // The second argument is a set of separator characters, so ":;" splits at either one and not
  // just at the pair.
  EXPECT_EQ(StringSplit("a:b;c", ":;"), (std::list<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(StringSplit("", ",").empty());
  EXPECT_TRUE(StringSplit(",,,", ",").empty());
}

TEST(StringCaseTest, AsciiOnly) {
  // The two bytes above 0x7F form one non-ASCII letter and must pass through both conversions
  // unchanged.
  std::string text = "Host-\xC3\x84z";
  StringToUpper(text);
  EXPECT_EQ(text, "HOST-\xC3\x84Z");
  StringToLower(text);
  EXPECT_EQ(text, "host-\xC3\x84z");
}

TEST(MD5HexTest, Rfc1321Vectors) {
  // The lengths cross MD5's 64-byte block: the 62-character input spills into a second block once
  // padding is added, and the 80-character one fills more than a block by itself.
  struct Case {
    const char* input;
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
  for (auto& c : cases) EXPECT_EQ(MD5Hex(c.input), c.digest) << c.input;
}

TEST(UtfTest, Utf8ToWideTable) {
  // U+1F600 becomes a surrogate pair, two char16_t units. A truncated sequence gives one U+FFFD,
  // but the encoded surrogate gives three and the overlong form two, one for each byte.
  struct Case {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\x80", u"\uFFFD"},        // lone continuation byte
      {"a\xE2\x82", u"a\uFFFD"},  // truncated sequence: one per sequence
      {"a\xE4\xB8", u"a\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
  };
  for (auto& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
}

TEST(UtfTest, WideToUtf8Table) {
  EXPECT_EQ(WideToUtf8(u"\U0001F600x"), "\xF0\x9F\x98\x80x");
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // The expected text is in two pieces because "a" is a hex digit and would be read as part of the
  // \xBD escape.
  EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xDC00), u'a'}),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(WideToUtf8(u"\u00E9\u20AC"), "\xC3\xA9\xE2\x82\xAC");
}

}  // namespace
}  // namespace ov_base
