/*
 * Checks that the process-wide CommandLine is built from the real process arguments, and only
 * once. The test compares it with what the kernel lists under /proc. It needs a process in which
 * nothing has called Init yet, since it begins by checking the state before that call.
 */
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// The process's own arguments as the kernel recorded them.
std::vector<std::string> ProcArguments() {
  std::string contents;
  EXPECT_TRUE(ReadFileToString(FilePath("/proc/self/cmdline"), &contents));
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < contents.size()) {
    // The kernel ends each argument with a zero byte, so "a\0--b\0" yields "a" and "--b".
    size_t end = contents.find('\0', start);
    arguments.push_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

TEST(CommandLineInitTest, ReadsTheProcessCommandLineOnce) {
  EXPECT_FALSE(CommandLine::InitializedForCurrentProcess());
  EXPECT_EQ(nullptr, CommandLine::ForCurrentProcess());

  // Init takes these arguments but does not use them, so neither may show up in the result.
  const char* const ignored[] = {"ignored", "--ignored"};
  EXPECT_TRUE(CommandLine::Init(2, ignored));
  ASSERT_TRUE(CommandLine::InitializedForCurrentProcess());
  CommandLine* current = CommandLine::ForCurrentProcess();
  ASSERT_NE(nullptr, current);
  EXPECT_FALSE(current->HasSwitch("ignored"));

  std::vector<std::string> arguments = ProcArguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(arguments[0], current->GetProgram().value());
  EXPECT_EQ(arguments.size(), current->argv().size());
  for (size_t i = 1; i < arguments.size(); ++i) {
    // gtest's own flags, as ctest passes them, are switches like any other.
    if (arguments[i].rfind("--gtest_filter=", 0) == 0) {
      // 15 is the length of "--gtest_filter=", which leaves the value alone.
      EXPECT_EQ(arguments[i].substr(15), current->GetSwitchValueASCII("gtest_filter"));
    }
  }

  // A second Init returns false and keeps the existing object, so pointers handed out earlier stay
  // valid.
  EXPECT_FALSE(CommandLine::Init(0, nullptr));
  EXPECT_EQ(current, CommandLine::ForCurrentProcess());
}

}  // namespace
}  // namespace base
