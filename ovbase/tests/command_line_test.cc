/*
 * Checks how CommandLine splits an argument list into program, switches and plain arguments, and
 * what argument list it gives back. Parse feeds in narrow strings and ArgvOf converts the stored
 * string16 entries back to UTF-8, so the expectations can be plain literals.
 */
#include "base/command_line.h"

#include <string>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace base {
namespace {

std::vector<std::string> ArgvOf(const CommandLine& command_line) {
  std::vector<std::string> result;
  for (const string16& entry : command_line.argv()) result.push_back(WideToUTF8(entry));
  return result;
}

CommandLine Parse(const std::vector<std::string>& argv) {
  CommandLine command_line(CommandLine::NO_PROGRAM);
  command_line.ParseFromArgv(argv);
  return command_line;
}

TEST(CommandLineTest, ParsesTheTableCases) {
  // Each row checks the rebuilt list and the switch map. A repeated switch stays twice in the
  // list, but the map keeps the last value. Switches move ahead of plain arguments unless "--"
  // comes first, and only the first '=' splits, so "-k=v=w" gives k and "v=w". Names are lowered,
  // values keep their case.
  struct Case {
    std::vector<std::string> input;
    std::vector<std::string> expected_argv;
    std::vector<std::pair<std::string, std::string>> expected_switches;
  } const cases[] = {
      {{"prog", "/Foo=Bar", "baz"}, {"prog", "/foo=Bar", "baz"}, {{"foo", "Bar"}}},
      {{"prog", "--a=1", "--a=2"}, {"prog", "--a=1", "--a=2"}, {{"a", "2"}}},
      {{"prog", "x", "--", "--y"}, {"prog", "x", "--", "--y"}, {}},
      {{"prog", "a", "--b"}, {"prog", "--b", "a"}, {{"b", ""}}},
      {{"prog", "-k=v=w"}, {"prog", "-k=v=w"}, {{"k", "v=w"}}},
      {{"prog", "-", "/"}, {"prog", "-", "/"}, {}},
      {{"prog", "--", "-x"}, {"prog", "--", "-x"}, {}},
      {{" prog ", "  --A=B  ", " c "}, {"prog", "--a=B", "c"}, {{"a", "B"}}},
      {{"prog", "--x=", "-Y"}, {"prog", "--x", "-y"}, {{"x", ""}, {"y", ""}}},
      {{"prog"}, {"prog"}, {}},
  };
  for (const Case& c : cases) {
    CommandLine command_line = Parse(c.input);
    std::string label = ::testing::PrintToString(c.input);
    EXPECT_EQ(c.expected_argv, ArgvOf(command_line)) << label;
    // Compared as a list, so the expected pairs must be in the order GetSwitches yields them.
    std::vector<std::pair<std::string, std::string>> switches;
    for (const auto& entry : command_line.GetSwitches()) {
      switches.emplace_back(entry.first, WideToUTF8(entry.second));
    }
    EXPECT_EQ(c.expected_switches, switches) << label;
  }
}

TEST(CommandLineTest, SwitchNamesAreLowerCaseAndExact) {
  CommandLine command_line = Parse({"prog", "/Foo", "--Profiler-Timing=On"});
  EXPECT_FALSE(command_line.HasSwitch("Foo"));
  EXPECT_TRUE(command_line.HasSwitch("foo"));
  // Lookup wants the bare name: neither a prefix character nor a shortened name matches.
  EXPECT_FALSE(command_line.HasSwitch("/foo"));
  EXPECT_FALSE(command_line.HasSwitch("fo"));
  EXPECT_EQ("On", command_line.GetSwitchValueASCII("profiler-timing"));
  EXPECT_EQ("", command_line.GetSwitchValueASCII("missing"));
}

TEST(CommandLineTest, NonASCIIValueReadsBackEmpty) {
  CommandLine command_line = Parse({"prog", "--name=caf\xc3\xa9", "--plain=cafe"});
  EXPECT_EQ("", command_line.GetSwitchValueASCII("name"));
  // The value is stored intact; the ASCII getter alone returns empty for it.
  EXPECT_EQ(u"caf\u00e9", command_line.GetSwitchValueNative("name"));
  EXPECT_EQ("cafe", command_line.GetSwitchValueASCII("plain"));
}

TEST(CommandLineTest, BlankLineKeepsTheEmptyProgram) {
  // Blank arguments are dropped after trimming, yet slot 0 remains as an empty program.
  for (const std::vector<std::string>& input :
       {std::vector<std::string>{}, std::vector<std::string>{"   "},
        std::vector<std::string>{" ", "\t"}}) {
    CommandLine command_line = Parse(input);
    EXPECT_EQ(std::vector<std::string>{""}, ArgvOf(command_line));
    EXPECT_TRUE(command_line.GetSwitches().empty());
    EXPECT_TRUE(command_line.GetProgram().empty());
  }
}

TEST(CommandLineTest, ReparseReplacesEverything) {
  CommandLine command_line = Parse({"one", "--a", "x"});
  // The first entry is taken as the program even though it starts with '/', which marks a switch
  // in later entries.
  command_line.ParseFromArgv({"/bin/two", "y"});
  EXPECT_EQ((std::vector<std::string>{"/bin/two", "y"}), ArgvOf(command_line));
  EXPECT_FALSE(command_line.HasSwitch("a"));
  EXPECT_EQ("/bin/two", command_line.GetProgram().value());
}

TEST(CommandLineTest, NoProgramIsEmpty) {
  CommandLine command_line(CommandLine::NO_PROGRAM);
  EXPECT_EQ(std::vector<std::string>{""}, ArgvOf(command_line));
}

}  // namespace
}  // namespace base
