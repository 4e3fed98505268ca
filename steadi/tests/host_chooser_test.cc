/*
 * Checks the order in which HostChooser hands out addresses: the listed hosts that suit the
 * family, then that family's default once, then the first host again. Walk turns a run of GetHost
 * calls into texts, so that one comparison covers both the address and the default flag. The
 * chooser keeps its position between calls, so each step of a test depends on the ones before it.
 */
#include "business/steadi_lbs/host_chooser/host_chooser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov_steadi {
namespace {

// (address handed out, default used) for each call in turn.
std::vector<std::string> Walk(HostChooser& chooser, int family, int calls) {
  std::vector<std::string> out;
  for (int i = 0; i < calls; ++i) {
    std::string host;
    // host is new and empty for each call, so the unknown family, for which no address comes back,
    // shows up as a bare " (default)".
    const bool used_default = chooser.GetHost(family, host);
    out.push_back(host + (used_default ? " (default)" : ""));
  }
  return out;
}

TEST(HostChooserTest, CyclesAsTheExamplesSay) {
  struct Case {
    const char* name;
    std::vector<std::string> hosts;
    std::string default_ipv4, default_ipv6;
    int family;
    std::vector<std::string> walk;
  } cases[] = {
      {"empty list",
       {},
       "1.1.1.1:80",
       "[::1]:80",
       1,
       {"1.1.1.1:80 (default)", "1.1.1.1:80 (default)"}},
      {"family 2 skips IPv4",
       {"10.0.0.1:80", "link.test:80"},
       "1.1.1.1:80",
       "[::2]:80",
       2,
       {"link.test:80", "[::2]:80 (default)", "link.test:80"}},
      {"family 0 takes all",
       {"a:1", "b:2"},
       "1.1.1.1:80",
       "[::2]:80",
       0,
       {"a:1", "b:2", "1.1.1.1:80 (default)", "a:1"}},
      {"family 0 default is the IPv6 name",
       {},
       "1.1.1.1:80",
       "link6.test:80",
       0,
       {"link6.test:80 (default)"}},
      {"family 1 keeps IPv4 and names",
       {"[::1]:9", "10.0.0.1:9", "n:9"},
       "d4:1",
       "d6:1",
       1,
       {"10.0.0.1:9", "n:9", "d4:1 (default)", "10.0.0.1:9"}},
      {"unknown family", {}, "d4:1", "d6:1", 7, {" (default)"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostChooser chooser(c.default_ipv4, c.default_ipv6, 0);
    chooser.ResetHosts(c.hosts);
    // The expected walk also sets the number of calls. Several cases go one step past the default
    // to show the cycle starting over.
    EXPECT_EQ(Walk(chooser, c.family, static_cast<int>(c.walk.size())), c.walk);
  }
}

TEST(HostChooserTest, HoldHostAndDefaults) {
  HostChooser chooser("d4:1", "d6:1", 3);
  chooser.ResetHosts({"10.0.0.1:80", "10.0.0.2:80", "10.0.0.3:80"});
  EXPECT_EQ(chooser.GetHostCount(), 3);
  EXPECT_EQ(Walk(chooser, 1, 2), (std::vector<std::string>{"10.0.0.1:80", "10.0.0.2:80"}));
  chooser.HoldHost("10.0.0.2", 80);
  EXPECT_EQ(chooser.GetCurrentHost(), "10.0.0.2:80");
  EXPECT_EQ(Walk(chooser, 1, 1), std::vector<std::string>{"10.0.0.2:80"});
  chooser.HoldHost("10.9.9.9", 80);  // not listed: the cycle starts again
  EXPECT_EQ(chooser.GetCurrentHost(), "10.0.0.1:80");
  EXPECT_EQ(Walk(chooser, 1, 1), std::vector<std::string>{"10.0.0.1:80"});

  // Emptying the list leaves the defaults in place, so d4:1 is still handed out below.
  chooser.ResetHosts({});
  EXPECT_EQ(chooser.GetCurrentHost(), "");
  // 3 is no known family, so neither default changes. Family 0 further down replaces both at once.
  chooser.SetDefault(3, "x:1");
  EXPECT_EQ(Walk(chooser, 1, 1), std::vector<std::string>{"d4:1 (default)"});
  chooser.SetDefault(2, "v6:1");
  EXPECT_EQ(Walk(chooser, 2, 1), std::vector<std::string>{"v6:1 (default)"});
  chooser.SetDefault(0, "both:1");
  EXPECT_EQ(Walk(chooser, 1, 1), std::vector<std::string>{"both:1 (default)"});
  EXPECT_EQ(Walk(chooser, 2, 1), std::vector<std::string>{"both:1 (default)"});
}

}  // namespace
}  // namespace ov_steadi
