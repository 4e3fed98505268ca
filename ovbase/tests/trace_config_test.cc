/*
 * Checks which category groups a default and a cleared TraceConfig enable, and that a copy keeps
 * its own lists.
 */
#include "base/trace_event/trace_config.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

// A group is enabled when at least one token is. The default config drops names matching *Debug or
// *Test; clearing removes those patterns, but disabled-by-default- names stay off. So
// "x.Debug,disabled-by-default-a" is off by default and on when cleared, through its first token.
TEST(TraceConfigTest, CategoryGroupsOfTheDefaultAndClearedConfigs) {
  TraceConfig cleared;
  cleared.Clear();
  struct Case {
    const char* group;
    bool default_enabled;
    bool cleared_enabled;
  } cases[] = {
      {"toplevel", true, true},
      {"x.Debug", false, true},
      {"xTest", false, true},
      {"disabled-by-default-toplevel.flow", false, false},
      {"x.Debug,toplevel", true, true},  // the second token is not excluded
      {"x.Debug,y.Test", false, true},
      {"disabled-by-default-a,disabled-by-default-b", false, false},
      {"x.Debug,disabled-by-default-a", false, true},
      {",toplevel,", true, true},  // empty tokens are skipped
      {"", false, false},
      {",,,", false, false},
  };
  TraceConfig default_config;
  for (const Case& c : cases) {
    EXPECT_EQ(c.default_enabled, default_config.IsCategoryGroupEnabled(c.group)) << c.group;
    EXPECT_EQ(c.cleared_enabled, cleared.IsCategoryGroupEnabled(c.group)) << c.group;
  }
  // The group check accepts toplevel because nothing excludes it, so the two calls can disagree
  // about the same name.
  EXPECT_FALSE(default_config.IsCategoryEnabled("toplevel"));  // nothing is included by name
}

TEST(TraceConfigTest, CopySurvivesClearingTheSource) {
  TraceConfig source;
  TraceConfig copy(source);
  source.Clear();
  ASSERT_EQ(2u, copy.excluded_categories().size());
  EXPECT_EQ("*Debug", copy.excluded_categories()[0]);
  EXPECT_EQ("*Test", copy.excluded_categories()[1]);
  EXPECT_TRUE(source.excluded_categories().empty());
  EXPECT_FALSE(copy.IsCategoryGroupEnabled("x.Debug"));
  EXPECT_TRUE(source.IsCategoryGroupEnabled("x.Debug"));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
