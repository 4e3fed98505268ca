/*
 * Runs EscapeJsonString over a table of inputs, checking both the escaped text and the returned
 * flag, which is false when the input is not well-formed UTF-8; output is still produced in that
 * case, with U+FFFD in place of the bad bytes.
 */
#include "base/json/string_escape.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(EscapeJsonStringTest, Table) {
  struct Case {
    std::string input;
    bool put_in_quotes;
    std::string expected;
    bool well_formed;
  } cases[] = {
      {"</", true, "\"\\u003C/\"", true},
      {"\x01", false, "\\u0001", true},
      {"\x1f\x7f", false, "\\u001F\x7f", true},
      {"\b\t\n\f\r\"\\", false, "\\b\\t\\n\\f\\r\\\"\\\\", true},
      {"\x0b", false, "\\u000B", true},
      {std::string("a\0b", 3), false, "a\\u0000b", true},
      {"\xE2\x80\xA8\xE2\x80\xA9", false, "\\u2028\\u2029", true},
      {"\xC3\xA9\xF0\x9F\x98\x80/>", false, "\xC3\xA9\xF0\x9F\x98\x80/>", true},
      {"\xFF", false, "\xEF\xBF\xBD", false},
      {"a\xFF"
       "b",
       true,
       "\"a\xEF\xBF\xBD"
       "b\"",
       false},
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // a surrogate
      {"\xE2\x82", false, "\xEF\xBF\xBD", false},                              // cut short
      {"", true, "\"\"", true},
  };
  for (const auto& c : cases) {
    // The existing text shows that the result is appended, not assigned. The length is passed
    // separately, so a zero byte inside the input is escaped like other control characters instead
    // of ending it.
    std::string out = "prefix:";
    EXPECT_EQ(c.well_formed, EscapeJsonString(c.input.data(), static_cast<int32_t>(c.input.size()),
                                              c.put_in_quotes, &out))
        << c.input;
    EXPECT_EQ("prefix:" + c.expected, out) << c.input;
  }
}

}  // namespace
}  // namespace base
