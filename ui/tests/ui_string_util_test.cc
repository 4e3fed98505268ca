/*
 * Checks the string helpers of the UI library against inputs with known results: path separators,
 * UTF-8 decoding, trimming, splitting, replacing, formatting and stepping by character. The cases
 * sit at the edges, such as ill-formed bytes, runs of delimiters, empty strings and surrogate
 * pairs.
 */
#include "ui/utils/ui_string_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

TEST(NormalizePathSeparators, DiskFormUsesSlashes) {
  EXPECT_EQ(NormalizePathSeparators(u"res\\form\\\\bg.png"), u"res/form/bg.png");
  EXPECT_EQ(NormalizePathSeparators(u"res/form/bg.png"), u"res/form/bg.png");
  EXPECT_EQ(NormalizePathSeparators(u"a\\\\\\b"), u"a//b");  // a run of three becomes two
  EXPECT_EQ(NormalizePathSeparators(u""), u"");
}

TEST(Utf8ToWide, IllFormedPartsBecomeReplacementCharacters) {
  // A cut-off sequence such as E2 82 becomes one replacement character, but in C0 80 and the
  // encoded surrogate ED A0 80 each byte becomes its own. A leading byte order mark is kept.
  struct Case {
    const char* input;
    std::u16string expected;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xC0\x80"
       "b",
       u"a\uFFFD\uFFFD"
       "b"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"x\xE2\x82", u"x\uFFFD"},
      {"\xE2\x82"
       "y",
       u"\uFFFD"
       "y"},
      {"\xFF", u"\uFFFD"},
      {"\xEF\xBB\xBF"
       "a",
       u"\uFEFF"
       "a"},
      {"", u""},
  };
  for (const Case& c : cases) {
    // Old content shows that the result replaces the string rather than being appended.
    std::u16string out = u"stale";
    EXPECT_TRUE(Utf8ToWide(&out, c.input)) << c.input;
    EXPECT_EQ(out, c.expected) << c.input;
  }
  std::u16string out;
  EXPECT_FALSE(Utf8ToWide(&out, nullptr));
}

TEST(TrimRight, KeepsThirtyAndThirtyOne) {
  std::u16string text = u"a\x1E";
  TrimRight(&text);
  EXPECT_EQ(text, u"a\x1E");
  text = u"a\x1F";
  TrimRight(&text);
  EXPECT_EQ(text, u"a\x1F");
  // 0x1D is trimmed like a space, yet 0x1E and 0x1F above stay.
  text = u"a \t\r\n\x1D";
  TrimRight(&text);
  EXPECT_EQ(text, u"a");
  text = u"  ";
  TrimRight(&text);
  EXPECT_EQ(text, u"");
}

TEST(SplitString, RunsOfDelimitersSeparateLikeOne) {
  EXPECT_EQ(SplitString(u"a==b", u"="), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(SplitString(u"=a=b=", u"="), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(SplitString(u"1,2 3", u", "), (std::vector<std::u16string>{u"1", u"2", u"3"}));
  EXPECT_TRUE(SplitString(u"", u"=").empty());
  EXPECT_TRUE(SplitString(u"===", u"=").empty());
}

TEST(UiStringUtil, ReplaceAllAndFormatBehaveLikeTheBaseRuntime) {
  std::u16string text = u"xxx";
  // Matches do not overlap: the first two x become y and the lone third stays, hence a count of 1.
  EXPECT_EQ(ReplaceAll(&text, u"xx", u"y"), 1u);
  EXPECT_EQ(text, u"yx");
  EXPECT_EQ(FormatString(u"%d/%s", 3, u"x"), u"3/x");
}

TEST(PathIsRelative, OnlyRootedPathsAreAbsolute) {
  EXPECT_TRUE(PathIsRelative(u"res/a.xml"));
  EXPECT_TRUE(PathIsRelative(u""));
  EXPECT_FALSE(PathIsRelative(u"/opt/a.xml"));
  EXPECT_FALSE(PathIsRelative(u"\\a.xml"));
}

TEST(CharNext, StepsOverWholePairs) {
  const char16_t text[] = u"a\U0001F600b";
  EXPECT_EQ(CharNext(text, 0), 1u);
  // The pair fills units 1 and 2, so the next character is at 3.
  EXPECT_EQ(CharNext(text, 1), 3u);
  EXPECT_EQ(CharNext(text, 4), 4u);  // at the terminator
}

}  // namespace
}  // namespace ui
