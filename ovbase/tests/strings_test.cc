/*
 * Covers the string helpers by fixed inputs and outputs: formatting, number conversion, searching
 * in string pieces, splitting, joining, trimming, ASCII case work, bounded copying and conversion
 * between UTF-8 and UTF-16. The tests share no state. Output strings are often preloaded with
 * text, so that a function that appends or leaves the target alone can be told from one that
 * replaces it. Several expectations fix edge results that callers could easily assume otherwise,
 * such as the position returned for an empty search set.
 */
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_piece.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(StringPrintfTest, FormatsLikePrintf) {
  EXPECT_EQ("a 1 0x1f -3 2.50", StringPrintf("a %d 0x%x %lld %.2f", 1, 31, -3LL, 2.5));
  std::string dst = "old";
  EXPECT_EQ("new 7", SStringPrintf(&dst, "new %d", 7));
  EXPECT_EQ("new 7", dst);
  StringAppendF(&dst, "+%s", "x");
  EXPECT_EQ("new 7+x", dst);
}

TEST(StringPrintfTest, LengthsAroundTheLocalBuffer) {
  // The width argument sets the length exactly: 1023 characters and the terminator fill 1024
  // bytes, 1024 no longer fit, and 5000 needs far more. The final 7 shows that the end was not cut
  // off.
  for (int length : {1023, 1024, 1025, 5000}) {
    std::string text = StringPrintf("%*d", length, 7);
    EXPECT_EQ(static_cast<size_t>(length), text.size());
    EXPECT_EQ('7', text.back());
  }
}

TEST(StringPrintfTest, OversizeTextAppendsNothing) {
  std::string dst = "keep";
  StringAppendF(&dst, "%*d", 33554432, 1);  // needs 33554433 characters with the terminator
  EXPECT_EQ("keep", dst);
}

TEST(StringPrintfTest, LargestTextIsAppended) {
  std::string dst;
  // 33554431 characters and the terminator make 33554432, the largest size accepted; one more is
  // refused by the test above.
  StringAppendF(&dst, "%*d", 33554431, 1);
  EXPECT_EQ(33554431u, dst.size());
}

TEST(StringPrintfTest, FormatErrorAppendsNothing) {
  std::string dst = "keep";
  // A lone surrogate cannot be converted to a multibyte character: the formatter fails.
  StringAppendF(&dst, "x%lcy", static_cast<wint_t>(0xD800));
  EXPECT_EQ("keep", dst);
}

TEST(NumberToStringTest, Integers) {
  // The minimum has no positive counterpart in its type, so a conversion that negates first would
  // overflow here.
  EXPECT_EQ("-2147483648", IntToString(INT32_MIN));
  EXPECT_EQ("2147483647", IntToString(INT32_MAX));
  EXPECT_EQ("0", IntToString(0));
  EXPECT_EQ("-9223372036854775808", Int64ToString(INT64_MIN));
  EXPECT_EQ("9223372036854775807", Int64ToString(INT64_MAX));
  EXPECT_EQ("18446744073709551615", Uint64ToString(UINT64_MAX));
  EXPECT_EQ("4294967295", UintToString(UINT32_MAX));
}

TEST(NumberToStringTest, Doubles) {
  EXPECT_EQ("0.500000", DoubleToString(0.5));
  EXPECT_EQ("100000000000000000000.000000", DoubleToString(1e20));
  EXPECT_EQ("-1.250000", DoubleToString(-1.25));
}

TEST(StringPieceTest, Searches) {
  StringPiece s("abcabc");
  EXPECT_EQ(1u, s.find('b'));
  EXPECT_EQ(4u, s.find('b', 2));
  EXPECT_EQ(StringPiece::npos, s.find('b', 6));
  EXPECT_EQ(StringPiece::npos, s.find('b', 100));
  EXPECT_EQ(2u, s.find_first_of("xc"));
  EXPECT_EQ(1u, s.find_first_of("b"));
  EXPECT_EQ(StringPiece::npos, s.find_first_of(""));
  EXPECT_EQ(StringPiece::npos, StringPiece().find_first_of("a"));
  EXPECT_EQ(2u, s.find_first_not_of("ab"));
  EXPECT_EQ(0u, s.find_first_not_of("", 3));  // empty set: 0 whatever the start
  EXPECT_EQ(StringPiece::npos, StringPiece().find_first_not_of(""));
  EXPECT_EQ(4u, s.find_last_of("ab"));
  // The backward search begins at index 2, the first c, and so reaches the b at 1 instead of the
  // one at 4.
  EXPECT_EQ(1u, s.find_last_of("ab", 2));
  EXPECT_EQ(StringPiece::npos, s.find_last_of(""));
  EXPECT_EQ(5u, s.find_last_not_of("ab"));
  // With an empty set the character at the start already qualifies, so the start itself comes
  // back, reduced to the last index 5 when it lies beyond the text.
  EXPECT_EQ(3u, s.find_last_not_of("", 3));
  EXPECT_EQ(5u, s.find_last_not_of("", 100));
  EXPECT_EQ(StringPiece::npos, StringPiece("aaa").find_last_not_of("a"));
  EXPECT_EQ(StringPiece("ca"), s.substr(2, 2));
  // A position beyond the end gives an empty piece, and a length beyond it is cut to what remains:
  // from index 4 only bc is left.
  EXPECT_EQ(StringPiece(""), s.substr(10, 2));
  EXPECT_EQ(StringPiece("bc"), s.substr(4, 100));
}

TEST(StringPieceTest, NullTextIsEmptyAndCopyClears) {
  StringPiece null_piece(static_cast<const char*>(nullptr));
  EXPECT_TRUE(null_piece.empty());
  std::string target = "x";
  null_piece.CopyToString(&target);
  EXPECT_EQ("", target);
  StringPiece("ab").AppendToString(&target);
  StringPiece("").AppendToString(&target);
  EXPECT_EQ("ab", target);
  EXPECT_EQ("ab", StringPiece("ab").as_string());
}

TEST(StringPiece16Test, Searches) {
  string16 text = u"  ab  ";
  StringPiece16 s(text);
  EXPECT_EQ(2u, s.find(u'a'));
  EXPECT_EQ(2u, s.find_first_not_of(u" "));
  EXPECT_EQ(3u, s.find_first_not_of(u"", 3));  // wide form: the start itself
  EXPECT_EQ(StringPiece16::npos, s.find_first_not_of(u"", 6));
  EXPECT_EQ(3u, s.find_last_not_of(u" "));
  EXPECT_EQ(StringPiece16(u"ab"), s.substr(2, 2));
}

TEST(SplitStringPieceTest, CommasTable) {
  // Four separators make five pieces, with empty ones at both ends and between the adjacent
  // commas.
  auto all = SplitStringPiece(",a,,b,", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL);
  ASSERT_EQ(5u, all.size());
  EXPECT_EQ("", all[0].as_string());
  EXPECT_EQ("a", all[1].as_string());
  EXPECT_EQ("", all[2].as_string());
  EXPECT_EQ("b", all[3].as_string());
  EXPECT_EQ("", all[4].as_string());
  auto nonempty = SplitStringPiece(",a,,b,", ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY);
  ASSERT_EQ(2u, nonempty.size());
  EXPECT_EQ("a", nonempty[0].as_string());
  EXPECT_EQ("b", nonempty[1].as_string());
  // Empty input gives no pieces at all, not a single empty one.
  EXPECT_TRUE(SplitStringPiece("", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL).empty());
}

TEST(SplitStringPieceTest, TrimsAndSplitsAtAnySeparator) {
  // The third raw piece is a space and a tab. It becomes empty only by trimming, so trimming has
  // to come before empty pieces are dropped.
  auto pieces = SplitStringPiece(" a ;b, \t,c", ",;", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY);
  ASSERT_EQ(3u, pieces.size());
  EXPECT_EQ("a", pieces[0].as_string());
  EXPECT_EQ("b", pieces[1].as_string());
  EXPECT_EQ("c", pieces[2].as_string());
}

TEST(StringUtilTest, JoinAndTrim) {
  EXPECT_EQ("", JoinString({}, ","));
  EXPECT_EQ("a", JoinString({"a"}, ","));
  EXPECT_EQ("a, b, c", JoinString({"a", "b", "c"}, ", "));
  EXPECT_EQ(StringPiece("b"), TrimString("aabaa", "a", TRIM_ALL));
  EXPECT_EQ(StringPiece("baa"), TrimString("aabaa", "a", TRIM_LEADING));
  EXPECT_EQ(StringPiece("aab"), TrimString("aabaa", "a", TRIM_TRAILING));
  EXPECT_TRUE(TrimString("aaaa", "a", TRIM_ALL).empty());
}

TEST(StringUtilTest, TrimWhitespaceWide) {
  string16 out = u"junk";
  // The return value names the ends that lost characters. Text made up of whitespace alone counts
  // as trimmed at both, while empty input reports TRIM_NONE; the output is cleared either way.
  EXPECT_EQ(TRIM_ALL, TrimWhitespace(u"\u3000\u3000", TRIM_ALL, &out));
  EXPECT_TRUE(out.empty());
  out = u"junk";
  EXPECT_EQ(TRIM_NONE, TrimWhitespace(u"", TRIM_ALL, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(TRIM_ALL, TrimWhitespace(u"\u00a0x y\u2029", TRIM_ALL, &out));
  EXPECT_EQ(u"x y", out);
  EXPECT_EQ(TRIM_LEADING, TrimWhitespace(u" x ", TRIM_LEADING, &out));
  EXPECT_EQ(u"x ", out);
  EXPECT_EQ(TRIM_NONE, TrimWhitespace(u"x", TRIM_ALL, &out));
  EXPECT_EQ(u"x", out);
}

TEST(StringUtilTest, AsciiOperations) {
  EXPECT_TRUE(IsStringASCII(StringPiece("")));
  EXPECT_TRUE(IsStringASCII(StringPiece("abc\x7f")));
  EXPECT_FALSE(IsStringASCII(StringPiece("ab\x80")));
  EXPECT_FALSE(IsStringASCII(StringPiece16(u"a\u00e9")));
  // Bytes outside ASCII pass through unchanged, so multi-byte UTF-8 characters stay intact.
  EXPECT_EQ("abc-\xc3\x89", ToLowerASCII("AbC-\xc3\x89"));
  EXPECT_EQ("ABC-\xc3\xa9", ToUpperASCII("aBc-\xc3\xa9"));
  EXPECT_TRUE(StartsWith(u"--Switch", u"--sw", CompareCase::INSENSITIVE_ASCII));
  EXPECT_FALSE(StartsWith(u"--Switch", u"--sw", CompareCase::SENSITIVE));
  EXPECT_FALSE(StartsWith(u"-", u"--", CompareCase::SENSITIVE));
  EXPECT_FALSE(StartsWith(u"\u00c9x", u"\u00e9", CompareCase::INSENSITIVE_ASCII));
  // A value outside the enumeration gives false, even though the prefix matches exactly.
  EXPECT_FALSE(StartsWith(u"ab", u"a", static_cast<CompareCase>(7)));
}

TEST(StringUtilTest, Strlcpy) {
  char buffer[8] = "zzzzzzz";
  // The result is the full source length, 6, so a value not below the buffer size means
  // truncation; size 4 leaves room for three characters and the terminator.
  EXPECT_EQ(6u, strlcpy(buffer, "abcdef", 4));
  EXPECT_STREQ("abc", buffer);
  char untouched[2] = {'q', 'q'};
  // With size 0 there is no room even for a terminator, so the buffer must not be written.
  EXPECT_EQ(6u, strlcpy(untouched, "abcdef", 0));
  EXPECT_EQ('q', untouched[0]);
  EXPECT_EQ(2u, strlcpy(buffer, "ab", sizeof(buffer)));
  EXPECT_STREQ("ab", buffer);
}

// Strict UTF-8 decoding: each case's input, expected wide output and success flag.
TEST(UTFConversionTest, StrictUtf8Table) {
  struct Case {
    std::string utf8;
    string16 wide;
    bool ok;
  } cases[] = {
      {"", u"", true},
      {"plain", u"plain", true},
      {"\xc3\xa9", u"\u00e9", true},
      {"\xe2\x82\xac", u"\u20ac", true},
      {"\xf0\x9f\x98\x80", u"\U0001F600", true},
      {"\xf4\x8f\xbf\xbf", u"\U0010FFFF", true},
      {"a\x80z", u"a\ufffdz", false},                            // lone continuation byte
      {"\xc0\xaf", u"\ufffd\ufffd", false},                      // overlong slash
      {"\xe0\x80\xaf", u"\ufffd\ufffd\ufffd", false},            // overlong three-byte
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd", false},            // surrogate code point
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd", false},  // above U+10FFFF
      {"\xf5\x80", u"\ufffd\ufffd", false},
      {"\xe2\x82", u"\ufffd", false},    // truncated at the end
      {"\xe2\x82x", u"\ufffdx", false},  // truncated before ASCII
      {"\xf0\x9f\x98", u"\ufffd", false},
      {"\xff", u"\ufffd", false},
  };
  for (const Case& c : cases) {
    // The conversion replaces this text, also when it reports failure: bad input still yields
    // output, with U+FFFD in the gaps.
    string16 out = u"junk";
    EXPECT_EQ(c.ok, UTF8ToWide(c.utf8.data(), c.utf8.size(), &out)) << c.utf8;
    EXPECT_EQ(c.wide, out) << c.utf8;
  }
}

TEST(UTFConversionTest, Utf16ToUtf8Table) {
  // An unpaired surrogate becomes one U+FFFD and turns the result false, but conversion goes on
  // with the next unit, as the kept letter after 0xD800 shows. A proper pair becomes a single
  // four-byte sequence.
  struct Case {
    string16 wide;
    std::string utf8;
    bool ok;
  } cases[] = {
      {u"", "", true},
      {u"abc", "abc", true},
      {u"\u00e9\u07ff", "\xc3\xa9\xdf\xbf", true},
      {u"\u0800\uffff", "\xe0\xa0\x80\xef\xbf\xbf", true},
      {u"\U0001F600", "\xf0\x9f\x98\x80", true},
      {string16(1, 0xDC00), "\xef\xbf\xbd", false},  // lone low surrogate
      {string16(1, 0xD800), "\xef\xbf\xbd", false},  // high surrogate at the end
      {string16({0xD800, u'a'}),
       "\xef\xbf\xbd"
       "a",
       false},  // not followed by a low one
      {string16({u'\u00e9', 0xDBFF, 0xDFFF}), "\xc3\xa9\xf4\x8f\xbf\xbf", true},
  };
  for (const Case& c : cases) {
    std::string out = "junk";
    EXPECT_EQ(c.ok, WideToUTF8(c.wide.data(), c.wide.size(), &out));
    EXPECT_EQ(c.utf8, out);
  }
}

TEST(UTFConversionTest, RoundTripAndAsciiHelpers) {
  std::string text =
      "Gr\xc3\xbc\xc3\x9f"
      "e \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x8c\x8d";
  EXPECT_EQ(text, UTF16ToUTF8(UTF8ToUTF16(text)));
  EXPECT_EQ(u"abc", ASCIIToUTF16("abc"));
  EXPECT_EQ("abc", UTF16ToASCII(u"abc"));
}

TEST(UTFConversionTest, WriteUnicodeCharacterLengths) {
  std::string out;
  // The return value is the number of bytes appended. The inputs sit at edges of the length steps,
  // and 1 + 2 + 3 + 4 gives the 10 bytes at the end.
  EXPECT_EQ(1u, WriteUnicodeCharacter(0x7F, &out));
  EXPECT_EQ(2u, WriteUnicodeCharacter(0x80, &out));
  EXPECT_EQ(3u, WriteUnicodeCharacter(0xFFFF, &out));
  EXPECT_EQ(4u, WriteUnicodeCharacter(0x10000, &out));
  EXPECT_EQ(10u, out.size());
}

}  // namespace
}  // namespace base
