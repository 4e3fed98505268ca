/*
 * Checks the conversions between UTF-8 and UTF-16 under each policy for ill-formed input, along
 * with the functions that escape or replace bad bytes. Most tests run a table through one function
 * and compare both the text and the returned flag, which tells whether the input was well formed
 * and not whether output was produced. Output strings mostly start with old content, so a function
 * that appends or leaves them alone is caught. One test sends every scalar value through both
 * directions.
 */
#include "common/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

constexpr char16_t kFffd = 0xFFFD;

TEST(UtfTest, Utf8ToUtf16UnderEachPolicy) {
  // The two replacing columns differ only where a sequence starts well and then breaks off: E2 82
  // at the end is one maximal subpart but two bytes, so it gives one U+FFFD or two. In ED A0 80
  // the second byte is already not allowed after ED, so each byte stands alone and both columns
  // hold three.
  struct Case {
    std::string utf8;
    std::u16string fail;      // kFail
    std::u16string subpart;   // kReplaceMaximalSubpart
    std::u16string per_byte;  // kReplaceEachByte
  };
  const std::u16string r1(1, kFffd), r2(2, kFffd), r3(3, kFffd), r4(4, kFffd);
  const Case cases[] = {
      {"", u"", u"", u""},
      {"abc", u"abc", u"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9", u"\u00E9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC", u"\u20AC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600", u"\U0001F600", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", u"\U0010FFFF", u"\U0010FFFF"},
      {"\xEF\xBB\xBFx", u"\uFEFFx", u"\uFEFFx", u"\uFEFFx"},  // a BOM is a character
      {"\x80", u"", r1, r1},                                  // lone trail byte
      {"a\xE2\x82", u"", u"a" + r1, u"a" + r2},               // cut off at the end
      {"\xE2\x82"
       "a",
       u"", r1 + u"a", r2 + u"a"},        // cut off by a non-trail
      {"\xED\xA0\x80", u"", r3, r3},      // encoded surrogate
      {"\xC0\xAF", u"", r2, r2},          // overlong
      {"\xE0\x80\x80", u"", r3, r3},      // overlong
      {"\xF4\x90\x80\x80", u"", r4, r4},  // above U+10FFFF
      {"\xF0\x9F\x98"
       "x\xC3\xA9",
       u"", r1 + u"x\u00E9", r3 + u"x\u00E9"},
      {"\xFF\xFE", u"", r2, r2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    // Under kFail an ill-formed input leaves an empty text, so an empty `fail` column marks the
    // row as ill-formed; the empty input is the one exception and is named first.
    const bool well_formed = c.utf8.empty() || !c.fail.empty();
    std::u16string out = u"stale";
    EXPECT_EQ(well_formed, Utf8ToUtf16(c.utf8.data(), c.utf8.size(), IllFormedUtf8::kFail, &out));
    EXPECT_EQ(c.fail, out);
    // A replacing policy still returns false for ill-formed input, although it fills `out` with
    // the complete text.
    EXPECT_EQ(well_formed, Utf8ToUtf16(c.utf8.data(), c.utf8.size(),
                                       IllFormedUtf8::kReplaceMaximalSubpart, &out));
    EXPECT_EQ(c.subpart, out);
    EXPECT_EQ(well_formed,
              Utf8ToUtf16(c.utf8.data(), c.utf8.size(), IllFormedUtf8::kReplaceEachByte, &out));
    EXPECT_EQ(c.per_byte, out);
  }
}

// Text that is only shown: each byte of an ill-formed sequence as "\xNN", the rest as it is.
TEST(UtfTest, Utf8ToUtf16EscapingEachByte) {
  // Only ill-formed bytes are escaped here: the newline in the second row passes through as it is,
  // while EscapedBytes below writes one as \x0a.
  const struct {
    std::string utf8;
    std::u16string shown;
  } cases[] = {
      {"", u""},
      {"caf\xC3\xA9\n", u"caf\u00E9\n"},
      {"d\xFF", u"d\\xff"},
      {"a\xE2\x82", u"a\\xe2\\x82"},
      {"\xE2\x82"
       "a",
       u"\\xe2\\x82a"},
      {"\xED\xA0\x80", u"\\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    std::u16string out = u"stale";
    EXPECT_EQ(IsWellFormedUtf8(c.utf8),
              Utf8ToUtf16(c.utf8.data(), c.utf8.size(), IllFormedUtf8::kEscapeEachByte, &out));
    EXPECT_EQ(c.shown, out);
  }
}

// A value from outside as a message shows it: byte for byte, never an empty or a shorter text.
TEST(UtfTest, EscapedBytesShowsEveryByte) {
  // `well_formed` is a column of its own because a changed text doesn't imply bad input: controls
  // and backslashes are escaped in well-formed text too. Escaping the backslash keeps results
  // apart: the byte FF becomes \xff, while a name that spells out those four characters becomes
  // \x5cxff.
  const struct {
    std::string bytes;
    std::string shown;
    bool well_formed;
  } cases[] = {
      {"", "", true},
      {"/tmp/inst/d", "/tmp/inst/d", true},
      {"/tmp/\xE4\xBC\x9A\xE8\xAE\xAE", "/tmp/\xE4\xBC\x9A\xE8\xAE\xAE", true},
      {"/tmp/inst/d\xFF", "/tmp/inst/d\\xff", false},
      {"caf\xE9", "caf\\xe9", false},                              // Latin-1
      {"\xD6\xD0\xCE\xC4", "\\xd6\\xd0\\xce\\xc4", false},         // GBK
      {"\xED\xA0\x80", "\\xed\\xa0\\x80", false},                  // encoded surrogate
      {"a\nb\tc\x1B[2J\x7F", "a\\x0ab\\x09c\\x1b[2J\\x7f", true},  // controls
      {std::string("a\0b", 3), "a\\x00b", true},
      {"a\\xff", "a\\x5cxff", true},  // a backslash of the name is told from an escape
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(c.well_formed, IsWellFormedUtf8(c.bytes));
    const std::string shown = EscapedBytes(c.bytes);
    EXPECT_EQ(c.shown, shown);
    // Holds for the ill-formed rows as well, since the bytes that made them so are now plain ASCII
    // escapes.
    EXPECT_TRUE(IsWellFormedUtf8(shown));
  }
}

TEST(UtfTest, EmbeddedNulIsDecodedLikeAnyByte) {
  // The size is given because the constructor taking only a pointer would stop at the NUL and
  // leave "a".
  const std::string text("a\0b", 3);
  std::u16string out;
  EXPECT_TRUE(Utf8ToUtf16(text.data(), text.size(), IllFormedUtf8::kFail, &out));
  EXPECT_EQ(std::u16string(u"a\0b", 3), out);
}

TEST(UtfTest, Utf16ToUtf8UnderEachPolicy) {
  // For a lone surrogate `replace` holds EF BF BD, and `encode` the three-byte pattern of the
  // surrogate's own value: D83D splits into the bits 1101, 100000 and 111101, which gives ED A0
  // BD.
  struct Case {
    std::u16string utf16;
    std::string replace;  // kReplace
    std::string encode;   // kEncode
  };
  const Case cases[] = {
      {u"", "", ""},
      {u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600x", "\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80x"},
      {std::u16string{0xDC00, u'a'},
       "\xEF\xBF\xBD"
       "a",
       "\xED\xB0\x80"
       "a"},  // lone low
      {std::u16string{u'a', 0xD83D, u'b'},
       "a\xEF\xBF\xBD"
       "b",
       "a\xED\xA0\xBD"
       "b"},
      // A swapped pair, and a text that ends inside a pair: never an empty text.
      {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", "\xED\xB8\x80\xED\xA0\xBD"},
      {std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD", "a\xED\xA0\xBD"},
      {std::u16string{u'a', 0xDC00}, "a\xEF\xBF\xBD", "a\xED\xB0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.replace));
    // Reads the expected flag off the replaced text. This works as long as no row has a real
    // U+FFFD in its input, which would look like a lone surrogate.
    bool paired = c.replace.find("\xEF\xBF\xBD") == std::string::npos;
    std::string out = "stale";
    EXPECT_EQ(paired, Utf16ToUtf8(c.utf16.data(), c.utf16.size(), LoneSurrogate::kReplace, &out));
    EXPECT_EQ(c.replace, out);
    // The flag stays false for a lone surrogate even though kEncode keeps its value in the output.
    EXPECT_EQ(paired, Utf16ToUtf8(c.utf16.data(), c.utf16.size(), LoneSurrogate::kEncode, &out));
    EXPECT_EQ(c.encode, out);
  }
}

// Every scalar value survives UTF-16 -> UTF-8 -> UTF-16 under the strict policies.
TEST(UtfTest, EveryScalarValueRoundTrips) {
  std::u16string all;
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are code points but not scalar values, and one appended alone would make the
    // strict conversions below fail. Values above U+FFFF add a pair each.
    if (cp < 0xD800 || cp > 0xDFFF) AppendUtf16(cp, &all);
  }
  std::string utf8;
  // kReplace never fails outright, but it returns true only when nothing was replaced, so the
  // assertion makes it strict.
  ASSERT_TRUE(Utf16ToUtf8(all.data(), all.size(), LoneSurrogate::kReplace, &utf8));
  std::u16string back;
  ASSERT_TRUE(Utf8ToUtf16(utf8.data(), utf8.size(), IllFormedUtf8::kFail, &back));
  // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both texts, of over
  // two million units each.
  EXPECT_TRUE(back == all);
}

TEST(UtfTest, ReplaceIllFormedUtf8KeepsWellFormedSequences) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"caf\xE9", "caf\xEF\xBF\xBD"},                            // Latin-1
      {"a\xE4\xB8", "a\xEF\xBF\xBD"},                            // cut off: one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {std::string("a\0\xFF", 3), std::string("a\0\xEF\xBF\xBD", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::string out = "stale";
    // The function returns true just when the text needed no change, so comparing the two columns
    // gives the expected flag.
    EXPECT_EQ(c.in == c.out, ReplaceIllFormedUtf8(c.in, &out));
    EXPECT_EQ(c.out, out);
  }
}

TEST(UtfTest, NullInputGivesEmptyText) {
  std::u16string wide = u"x";
  // A null pointer with size 0 counts as well-formed empty text, and the old content must still be
  // cleared.
  EXPECT_TRUE(Utf8ToUtf16(nullptr, 0, IllFormedUtf8::kFail, &wide));
  EXPECT_TRUE(wide.empty());
  std::string narrow = "x";
  EXPECT_TRUE(Utf16ToUtf8(nullptr, 0, LoneSurrogate::kReplace, &narrow));
  EXPECT_TRUE(narrow.empty());
}

}  // namespace
}  // namespace common
