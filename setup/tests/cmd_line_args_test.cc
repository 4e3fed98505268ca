/*
 * Runs CmdLineArgs over a table of command lines and compares the resulting arguments, then checks
 * null and empty input and that the caller's text is left alone.
 */
#include "setup_base/util/cmd_line_args.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "setup_base/strings/utf_string_conversions.h"

namespace obase {
namespace {

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct SplitCase {
  const char* name;
  std::u16string command_line;
  std::vector<std::u16string> expected;
};

// GoogleTest finds this by the argument's type and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class CmdLineArgsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CmdLineArgsTest, Splits) {
  CmdLineArgs args(GetParam().command_line.c_str());
  // Builds strings from the pointers, so that the comparison is by text and not by address.
  std::vector<std::u16string> got(args.begin(), args.end());
  EXPECT_EQ(got, GetParam().expected);
}

// In QuoteBeforeNonBlankStaysInside the quote after a is followed by b and does not close; the one
// after c meets the end of the text and does. In QuoteInsideArgumentIsOrdinary the argument starts
// with a slash, so its quotes are plain characters and the blank splits it.
INSTANTIATE_TEST_SUITE_P(
    Table, CmdLineArgsTest,
    ::testing::Values(SplitCase{"QuotedWithBlank",
                                u"prog.exe \"C:\\Program Files\\x\"",
                                {u"prog.exe", u"C:\\Program Files\\x"}},
                      SplitCase{
                          "QuoteInsideArgumentIsOrdinary", u"/a=\"b c\"", {u"/a=\"b", u"c\""}},
                      SplitCase{"QuoteBeforeNonBlankStaysInside", u"\"a\"b c\"", {u"a\"b c"}},
                      SplitCase{"EmptyQuotedArgumentDropped", u"a \"\" b", {u"a", u"b"}},
                      SplitCase{"UnclosedQuoteRunsToEnd", u"a \"b c", {u"a", u"b c"}},
                      SplitCase{"BackslashIsOrdinary", u"x\\\" y", {u"x\\\"", u"y"}},
                      SplitCase{"RunsOfWhiteSpace", u"  a\t\tb  \r\n c ", {u"a", u"b", u"c"}},
                      SplitCase{"Flags",
                                u"/opt/vokinst /vok-update=true /vok-autosetup=true",
                                {u"/opt/vokinst", u"/vok-update=true", u"/vok-autosetup=true"}},
                      SplitCase{"OnlyBlanks", u"   ", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CmdLineArgs, NullOrEmptyHasNoArgumentsAndNoCopy) {
  CmdLineArgs null_args(nullptr);
  EXPECT_TRUE(null_args.empty());
  EXPECT_FALSE(null_args.ParseCommandLine());
  CmdLineArgs empty_args(u"");
  EXPECT_TRUE(empty_args.empty());
  EXPECT_FALSE(empty_args.ParseCommandLine());
}

TEST(CmdLineArgs, CallerTextIsNotChanged) {
  const std::u16string text = u"a \"b c\" d";
  CmdLineArgs args(text.c_str());
  // Stops the test on a wrong count, since operator[] below does no range check.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(std::u16string(args[1]), u"b c");
  // Splitting writes zeros over the blank after a and over the closing quote; done in the caller's
  // buffer, that would show up here.
  EXPECT_EQ(text, u"a \"b c\" d");
}

}  // namespace
}  // namespace obase
