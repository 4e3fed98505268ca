/*
 * Checks the printf-like formatters for narrow and wide text, and ReplaceAll. Short cases sit in
 * tables whose rows become tests named after them, while long texts, appending and failures that
 * must leave the target alone have tests of their own. In the wide table the formatting is done
 * while a row is built, so the test body only compares two finished strings.
 */
#include "setup_base/strings/string_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace obase {
namespace {

// The second call must add to the 5000 characters already there, not replace them.
TEST(StringFormat, NarrowLongTextComesOutWhole) {
  const std::string text(5000, 'n');
  std::string out;
  StringFormatA(&out, "%s", text.c_str());
  EXPECT_EQ(out, text);
  StringAppendFormatA(&out, "<%d>", 7);
  EXPECT_EQ(out, text + "<7>");
}

// The brackets around the longer text show that neither its beginning nor its end is lost.
TEST(StringFormat, WideTextOfExactly1024Characters) {
  const std::u16string text(1024, u'w');
  EXPECT_EQ(StringFormat(u"%s", text), text);
  const std::u16string long_text(5000, u'v');
  EXPECT_EQ(StringFormat(u"[%s]", long_text), u"[" + long_text + u"]");
}

TEST(StringFormat, ReplacesAndAppends) {
  std::u16string out = u"old";
  StringFormatTo(&out, u"%d-%s", 5, u"x");
  EXPECT_EQ(out, u"5-x");
  // The format asks for no values, so a null array with a count of 0 is enough.
  StringAppendFormatV(&out, u"!", FormatArgs{nullptr, 0});
  EXPECT_EQ(out, u"5-x!");
  std::string narrow = "old";
  StringFormatA(&narrow, "%s", "new");
  EXPECT_EQ(narrow, "new");
}

// `result` holds what the formatter returned, not the format, since rows differ in the number and
// types of their values.
struct WideCase {
  const char* name;
  std::u16string result;
  std::u16string expected;
};

// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class WideFormatTest : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideFormatTest, MatchesPrintf) { EXPECT_EQ(GetParam().result, GetParam().expected); }

// One character outside ASCII and one that takes two UTF-16 units, so a conversion by single bytes
// or units would show.
const std::u16string kWide = u"\u00E9t\U0001F600";

// Lengths follow the Windows sizes: %ld keeps the low 32 bits, so 0x100000005 prints 5 even where
// long has 64. %hd reads 65535 as -1, and %hhu reduces 257 to 1. The sign counts towards the
// width, so -3 with %05d is -0003. An error gives an empty text, without even the literal part
// before it: "a%d" with a string does not leave "a".
INSTANTIATE_TEST_SUITE_P(
    Table, WideFormatTest,
    ::testing::Values(
        WideCase{"Decimal", StringFormat(u"%d|%i|%5d|%-5d|%05d", 42, -7, 3, 3, -3),
                 u"42|-7|    3|3    |-0003"},
        WideCase{"Unsigned", StringFormat(u"%u %x %X %o %#x", 4000000000u, 255, 255, 8, 255),
                 u"4000000000 ff FF 10 0xff"},
        WideCase{"NegativeAsUnsigned32", StringFormat(u"%u %x", -1, -1), u"4294967295 ffffffff"},
        WideCase{"LongIs32Bits", StringFormat(u"%ld", int64_t{0x100000005}), u"5"},
        WideCase{"LongLong",
                 StringFormat(u"%lld %I64d %llu", int64_t{-5000000000}, int64_t{5000000000},
                              uint64_t{18446744073709551615u}),
                 u"-5000000000 5000000000 18446744073709551615"},
        WideCase{"Short", StringFormat(u"%hd %hhu", 65535, 257), u"-1 1"},
        WideCase{"Float", StringFormat(u"%.2f %e %g", 3.14159, 1.5, 0.25),
                 u"3.14 1.500000e+00 0.25"},
        WideCase{"WideString", StringFormat(u"<%s>", kWide), u"<" + kWide + u">"},
        WideCase{"StringWidthPrecision", StringFormat(u"[%6s][%-4s][%.2s]", u"ab", u"c", u"xyz"),
                 u"[    ab][c   ][xy]"},
        WideCase{"StarWidth", StringFormat(u"[%*d][%.*s]", 4, 7, 1, u"qq"), u"[   7][q]"},
        WideCase{"Character", StringFormat(u"%c%c", u'\u00E9', 65), u"\u00E9A"},
        WideCase{"Percent", StringFormat(u"100%%"), u"100%"},
        WideCase{"NullString", StringFormat(u"%s", static_cast<const char16_t*>(nullptr)),
                 u"(null)"},
        WideCase{"StringForNumberIsError", StringFormat(u"a%d", u"text"), u""},
        WideCase{"NumberForStringIsError", StringFormat(u"a%s", 5), u""},
        WideCase{"MissingValueIsError", StringFormat(u"%d %d", 1), u""},
        WideCase{"UnknownConversionIsError", StringFormat(u"%k", 1), u""},
        WideCase{"WriteBackIsError", StringFormat(u"%n", 1), u""},
        WideCase{"TrailingPercentIsError", StringFormat(u"abc%"), u""}),
    [](const auto& info) { return std::string(info.param.name); });

// %s with no value is an error, and the text already in the target must survive it.
TEST(StringFormat, FailedFormatAppendsNothing) {
  std::u16string out = u"keep";
  StringAppendFormatV(&out, u"%s", FormatArgs{nullptr, 0});
  EXPECT_EQ(out, u"keep");
}

TEST(StringFormat, NarrowFormattingErrorAppendsNothing) {
  std::string out = "keep";
  // A wide character that cannot be converted makes the C library report an error.
  const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
  StringAppendFormatA(&out, "%ls", bad);
  EXPECT_EQ(out, "keep");
}

// `count` is the number of replacements that ReplaceAll returns.
struct ReplaceCase {
  const char* name;
  std::u16string text;
  std::u16string search;
  std::u16string replacement;
  std::u16string expected;
  size_t count;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesWithoutOverlap) {
  // ReplaceAll edits in place and the parameter is const, so the test works on a copy.
  std::u16string text = GetParam().text;
  EXPECT_EQ(ReplaceAll(&text, GetParam().search, GetParam().replacement), GetParam().count);
  EXPECT_EQ(text, GetParam().expected);
}

// The search goes on behind each match and never looks at inserted text. In "xxx" the first two
// letters become y and the third has no partner, giving "yx" and 1. Three backslashes shrink to
// two, which would match again but are left. An empty search text matches nothing and returns 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceAllTest,
    ::testing::Values(ReplaceCase{"NoOverlap", u"xxx", u"xx", u"y", u"yx", 1},
                      ReplaceCase{"Grows", u"a.b.c", u".", u"::", u"a::b::c", 2},
                      ReplaceCase{"InsertedTextNotRescanned", u"aa", u"a", u"aa", u"aaaa", 2},
                      ReplaceCase{"Shrinks", u"\\\\\\", u"\\\\", u"\\", u"\\\\", 1},
                      ReplaceCase{"EmptySearch", u"abc", u"", u"x", u"abc", 0},
                      ReplaceCase{"EmptyText", u"", u"a", u"x", u"", 0},
                      ReplaceCase{"NotFound", u"abc", u"d", u"x", u"abc", 0},
                      ReplaceCase{"ToNothing", u"a-b-", u"-", u"", u"ab", 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace obase
