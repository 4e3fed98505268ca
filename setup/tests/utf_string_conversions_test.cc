/*
 * Checks the conversions between UTF-8 and UTF-16, which treat bad input differently. Decoding is
 * strict: one ill-formed byte refuses the whole text and leaves the output empty. The variant for
 * shown text escapes such bytes instead, and encoding takes lone surrogates as they are. Tables
 * cover single sequences; separate tests cover embedded zeros, long inputs and characters that
 * straddle a 4096-unit boundary.
 */
#include "setup_base/strings/utf_string_conversions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace obase {
namespace {

struct Utf8Case {
  const char* name;
  std::string input;
  std::u16string expected;  // empty means "not well-formed"
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8ToUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, DecodesOrRefuses) {
  // An empty input would count as refused here, so it cannot be a row of this table.
  const bool well_formed = !GetParam().expected.empty();
  // Starts with old text, to show that success replaces it and failure clears it.
  std::u16string out = u"stale";
  EXPECT_EQ(well_formed, UTF8ToUTF16(GetParam().input.data(), GetParam().input.size(), &out));
  EXPECT_EQ(out, GetParam().expected);
  // What is not UTF-8 is no text at all, never an empty one a caller could take for "unset".
  const std::optional<std::u16string> text = UTF8ToUTF16(GetParam().input);
  EXPECT_EQ(well_formed, text.has_value());
  EXPECT_EQ(text.value_or(u""), GetParam().expected);
}

// The overlong rows spell a code point with more bytes than it needs: E0 80 AF would be U+002F,
// and F0 8F BF BF would be U+FFFF, which fits in three. ED A0 80 would be the surrogate D800, and
// F4 90 80 80 is 0x110000, one above the highest code point. Literals are split where a letter
// such as "a" follows an escape, because it would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToUtf16Test,
    ::testing::Values(Utf8Case{"Ascii", "abc", u"abc"}, Utf8Case{"TwoByte", "\xC3\xA9", u"\u00E9"},
                      Utf8Case{"ThreeByte", "\xE2\x82\xAC", u"\u20AC"},
                      Utf8Case{"FourByteToPair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                      Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                      Utf8Case{"ByteOrderMarkKept",
                               "\xEF\xBB\xBF"
                               "a",
                               u"\uFEFF"
                               "a"},
                      Utf8Case{"Overlong", std::string("\xC0\x80", 2), u""},
                      Utf8Case{"OverlongThree", "\xE0\x80\xAF", u""},
                      Utf8Case{"OverlongFour", "\xF0\x8F\xBF\xBF", u""},
                      Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u""},
                      Utf8Case{"AboveRange", "\xF4\x90\x80\x80", u""},
                      Utf8Case{"LeadF5", "\xF5\x80\x80\x80", u""},
                      Utf8Case{"CutOff", "\xE2\x82", u""},
                      Utf8Case{"CutOffAfterGoodText", "good\xE2\x82", u""},
                      Utf8Case{"LoneContinuation", "a\x80", u""},
                      Utf8Case{"BadSecondByte", "\xC3\x41", u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8ToUtf16, EmbeddedNulIsDecoded) {
  // The length is given because the constructor would otherwise stop at the zero.
  const std::string input("a\0b", 3);
  std::u16string out;
  EXPECT_TRUE(UTF8ToUTF16(input.data(), input.size(), &out));
  EXPECT_EQ(out, std::u16string(u"a\0b", 3));
}

TEST(Utf8ToUtf16, ErrorAfterManyChunksRefusesTheWhole) {
  // 12305 letters, so several chunks are already decoded when the bad last byte is met; none of
  // them may remain in the output.
  std::string input(3 * 4096 + 17, 'x');
  std::u16string out;
  EXPECT_TRUE(UTF8ToUTF16(input.data(), input.size(), &out));
  EXPECT_EQ(out.size(), input.size());
  input += "\xC0";
  EXPECT_FALSE(UTF8ToUTF16(input.data(), input.size(), &out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(UTF8ToUTF16(input).has_value());
}

// A text only shown names every byte: a folder "d\xFF" is shown so, never as "d" or "".
TEST(Utf8ToUtf16, ShownTextEscapesEachIllFormedByte) {
  EXPECT_EQ(UTF8ToUTF16Shown("/tmp/inst/d\xFF"), u"/tmp/inst/d\\xff");
  EXPECT_EQ(UTF8ToUTF16Shown("caf\xC3\xA9\n"), u"caf\u00E9\n");
  // A sequence cut short gives one escape for each of its bytes, not one for the whole.
  EXPECT_EQ(UTF8ToUTF16Shown("\xE2\x82"), u"\\xe2\\x82");
  EXPECT_EQ(UTF8ToUTF16Shown(""), u"");
}

TEST(Utf8ToUtf16, PairAcrossChunkBoundaryStaysWhole) {
  // 4095 letters and a four-byte character make 4099 bytes, but 4097 units: the pair takes units
  // 4095 and 4096, on both sides of the boundary.
  std::string input(4095, 'x');
  input += "\xF0\x9F\x98\x80";
  std::u16string out;
  EXPECT_TRUE(UTF8ToUTF16(input.data(), input.size(), &out));
  ASSERT_EQ(out.size(), 4097u);
  EXPECT_EQ(out.substr(4095), u"\U0001F600");
}

// There is no mark for failure, because encoding accepts every input in the table.
struct Utf16Case {
  const char* name;
  std::u16string input;
  std::string expected;
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16ToUtf8Test : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8Test, Encodes) {
  std::string out = "stale";
  UTF16ToUTF8(GetParam().input.data(), GetParam().input.size(), &out);
  EXPECT_EQ(out, GetParam().expected);
}

// D83D DE00 is joined as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and gives four bytes. A
// surrogate without its partner becomes three bytes, DC00 giving ED B0 80, and the unit after it
// is still encoded by itself. The decoder refuses such bytes, so these rows do not convert back.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16ToUtf8Test,
    ::testing::Values(Utf16Case{"Ascii", u"abc", "abc"},
                      Utf16Case{"TwoByte", u"\u00E9", "\xC3\xA9"},
                      Utf16Case{"Pair", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
                      Utf16Case{"LoneLowInMiddle", std::u16string{u'a', 0xDC00, u'b'},
                                "a\xED\xB0\x80"
                                "b"},
                      Utf16Case{"HighThenNonLow", std::u16string{0xD83D, u'a'},
                                "\xED\xA0\xBD"
                                "a"},
                      // Encoded as any lone surrogate: never an empty text.
                      Utf16Case{"TrailingHigh", std::u16string{u'a', u'b', 0xD83D},
                                "ab\xED\xA0\xBD"},
                      Utf16Case{"Empty", u"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16ToUtf8, RoundTripsLongText) {
  std::u16string text;
  for (int i = 0; i < 5000; ++i) text += u"\u00E9\U0001F600z";
  std::string narrow;
  UTF16ToUTF8(text.data(), text.size(), &narrow);
  // Each round adds 2 + 4 + 1 bytes, from 4 UTF-16 units.
  EXPECT_EQ(narrow.size(), 5000u * 7);
  EXPECT_EQ(UTF8ToUTF16(narrow), text);
}

}  // namespace
}  // namespace obase
