// Display names read as Xlib reads them, or not at all where Xlib would read them otherwise than
// they stand.

#include "platform/processes/display_name.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(DisplayName, ReadsTheNameAsXlibDoes) {
  const struct {
    const char* name;
    const char* host;
    int number;
    int screen;
    const char* canonical;
  } cases[] = {
      {":0", "", 0, 0, "unix:0.0"},
      {":5.1", "", 5, 1, "unix:5.1"},
      {"unix:7", "unix", 7, 0, "unix:7.0"},
      // Leading zeros: the display Xlib reaches, not another socket's name.
      {":05", "", 5, 0, "unix:5.0"},
      {":007.02", "", 7, 2, "unix:7.2"},
      {":2147483647", "", 2147483647, 0, "unix:2147483647.0"},
      {"localhost:10.0", "localhost", 10, 0, "localhost:10.0"},
      {"host.example:3", "host.example", 3, 0, "host.example:3.0"},
      {"[::1]:2", "[::1]", 2, 0, "[::1]:2.0"},
  };
  for (const auto& c : cases) {
    const std::optional<DisplayName> parsed = ParseDisplayName(c.name);
    ASSERT_TRUE(parsed.has_value()) << c.name;
    EXPECT_EQ(c.host, parsed->host) << c.name;
    EXPECT_EQ(c.number, parsed->number) << c.name;
    EXPECT_EQ(c.screen, parsed->screen) << c.name;
    EXPECT_EQ(c.canonical, parsed->Canonical()) << c.name;
    EXPECT_EQ(parsed->host.empty() || parsed->host == "unix", parsed->local()) << c.name;
    EXPECT_EQ(c.canonical, ParseDisplayName(c.canonical)->Canonical()) << c.name;
  }
  EXPECT_EQ("/tmp/.X11-unix/X5", ParseDisplayName(":05")->SocketName());
}

// Names Xlib would not open, or would read otherwise than they stand, are not read at all.
TEST(DisplayName, ReadsNoNameXlibWouldReadOtherwise) {
  const std::string refused[] = {
      // Xlib wraps these to an int: ":4294967301" would be display 5.
      ":4294967301", ":2147483648", ":1.4294967296",
      // Xlib skips signs and spaces: ":-5" reaches the socket "X-5".
      ":-5", ":+5", ": 5", ":5 ", ":5.", ":5.x", ":5.0.1", ":x", ":", "5", "",
      // A protocol, which Xlib takes from all before the last '/'.
      "unix/x:0", "tcp/localhost:1", "/tmp/.X11-unix/X0",
      // Hosts of no name.
      "host name:0", "host\n:0", std::string(":0\0", 3), std::string(260, 'a') + ":0.0"};
  for (const std::string& name : refused) EXPECT_FALSE(ParseDisplayName(name)) << name;
}

// At most 255 characters, as every name root keeps from its environment: the 255th is read, the
// 256th is not.
TEST(DisplayName, ReadsANameOfUpTo255Characters) {
  const std::string longest = std::string(253, 'a') + ":0";
  ASSERT_EQ(255u, longest.size());
  const std::optional<DisplayName> parsed = ParseDisplayName(longest);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(std::string(253, 'a'), parsed->host);
  EXPECT_FALSE(ParseDisplayName("a" + longest));
  EXPECT_TRUE(ParseDisplayName(":" + std::string(254, '0')));
  EXPECT_FALSE(ParseDisplayName(":" + std::string(255, '0')));
}

}  // namespace
}  // namespace platform
