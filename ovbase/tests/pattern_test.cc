#include "base/strings/pattern.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(MatchPatternTest, Table) {
  struct Case {
    std::string text;
    std::string pattern;
    bool matches;
  } cases[] = {
      {"abc", "a*c", true},
      {"abc", "a?c", true},
      {"abc", "ab?c", true},  // "?" matching nothing
      {"abc", "*", true},
      {"abc", "***", true},
      {"abc", "a?", false},
      {"abc", "b*", false},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"", "", true},
      {"", "*?*", true},
      {"a", "", false},
      {"a*", "a\\*", true},
      {"ab", "a\\*", false},
      {"a", "a\\*", false},
      {"a?", "a\\?", true},
      {"a\\", "a\\\\", true},
      {"a", "a\\", true},                  // a final lone backslash stands for nothing
      {"\xC3\xA9t\xC3\xA9", "?t?", true},  // one character, two bytes
      {"\xC3\xA9", "\xC3\xA9", true},
      {"a\xFF"
       "b",
       "a*b", true},  // an invalid byte covered by a wildcard
      {"a\xFF"
       "b",
       "a?b", true},
      {"a\xFF"
       "b",
       "a\xFF"
       "b",
       false},  // invalid bytes never match themselves
      {"x.Debug", "*Debug", true},
      {"disabled-by-default-toplevel.flow", "disabled-by-default-*", true},
      {std::string(16, 'x'), std::string(16, '?'), true},
      {std::string(17, 'x'), std::string(17, '?'), false},  // the 17th level is refused
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, MatchPattern(c.text, c.pattern)) << c.text << " ~ " << c.pattern;
  }
}

}  // namespace
}  // namespace base
