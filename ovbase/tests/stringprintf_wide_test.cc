/*
 * Tests the UTF-16 overloads of the printf-style helpers, which check their arguments against the
 * format. A table compares conversions with their expected text, and the other tests pin down what
 * the target string holds after an error: StringAppendF leaves it as it was, while SStringPrintf
 * has already cleared it.
 */
#include <string>

#include "base/strings/stringprintf.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(WideStringPrintfTest, ConversionsTable) {
  int probe = 0;
  const void* address = &probe;
  // The address differs from run to run, so the narrow formatter supplies the expected digits,
  // widened one character at a time.
  const std::string narrow_address = StringPrintf("%p", address);
  struct Case {
    string16 got;
    string16 expected;
  } cases[] = {
      {StringPrintf(u"Chrome_MessagePumpWindow_%p", address),
       u"Chrome_MessagePumpWindow_" + string16(narrow_address.begin(), narrow_address.end())},
      {StringPrintf(u"%d|%5d|%-5d|%05d|%+d", -3, 42, 42, 42, 7), u"-3|   42|42   |00042|+7"},
      {StringPrintf(u"%x %X %#x %o %u", 255, 255u, 255, 8, 4000000000u),
       u"ff FF 0xff 10 4000000000"},
      {StringPrintf(u"%lld %llu %I64d %zu", -5000000000LL, 18000000000000000000ULL, int64_t{-1},
                    size_t{7}),
       u"-5000000000 18000000000000000000 -1 7"},
      {StringPrintf(u"%s|%S|%ls|%hs", u"wide", u"W", u"\u00e9\U0001F600", "narrow \xC3\xA9"),
       u"wide|W|\u00e9\U0001F600|narrow \u00e9"},
      {StringPrintf(u"[%5s][%-5s][%.2s][%*s]", u"ab", u"ab", u"abcdef", 4, u"x"),
       u"[   ab][ab   ][ab][   x]"},
      {StringPrintf(u"%c%c%%%.1f %e", u'\u00e9', 'a', 2.5, 1000.0), u"\u00e9a%2.5 1.000000e+03"},
      {StringPrintf(u"no conversions"), u"no conversions"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.got);
}

TEST(WideStringPrintfTest, MismatchedOrMissingArgumentsAppendNothing) {
  string16 text = u"kept";
  StringAppendF(&text, u"%d", "not a number");
  // The first %d could be formatted, yet nothing of it is appended: a call adds its whole text or
  // none. A surplus argument, as in the next call, is refused as well.
  StringAppendF(&text, u"%d %d", 1);
  StringAppendF(&text, u"%d", 1, 2);
  StringAppendF(&text, u"%s", 5);
  StringAppendF(&text, u"%p", 5);
  StringAppendF(&text, u"%f", 5);
  StringAppendF(&text, u"%n", 5);
  StringAppendF(&text, u"%", 5);
  StringAppendF(&text, u"%*d", "width", 5);
  EXPECT_EQ(u"kept", text);
  StringAppendF(&text, u" and %d more", 1);
  EXPECT_EQ(u"kept and 1 more", text);
}

TEST(WideStringPrintfTest, SStringPrintfReplacesTheContent) {
  string16 text = u"old";
  EXPECT_EQ(u"new 5", SStringPrintf(&text, u"new %d", 5));
  EXPECT_EQ(u"new 5", text);
  SStringPrintf(&text, u"%d");  // an error after the clear leaves it empty
  EXPECT_EQ(u"", text);
}

}  // namespace
}  // namespace base
