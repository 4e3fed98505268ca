/*
 * Runs one table of texts through the number parser, each with the forms allowed and a range. A
 * row expects either the value, or a refusal that leaves the caller's variable untouched. The rows
 * gather at the edges: the ends of the range, signs, stray characters and the limits of 64 bits.
 */
#include "common/whole_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace common {
namespace {

TEST(ParseWholeNumberTest, Table) {
  constexpr auto kDecimal = NumberForms::kDecimal;
  constexpr auto kHex = NumberForms::kDecimalOrHex;
  constexpr int64_t kNone = -12345;  // what `value` holds before, kept when refused
  // Both ends of the range belong to it: with 0 to 10, "10" is taken and "11" refused. A minus is
  // refused when `low` is 0, even in "-0", and before hex digits even when -1 would be in range.
  // INT64_MIN has no positive counterpart in int64_t, so its digits can't be read as a positive
  // int64_t and then negated. 0x10000000000000000 is 2^64, which would wrap to 0 in 64 bits and
  // wrongly look in range.
  struct Case {
    std::string text;
    NumberForms forms;
    int64_t low, high;
    bool taken;
    int64_t value;
  } cases[] = {
      {"0", kDecimal, 0, 10, true, 0},
      {"10", kDecimal, 0, 10, true, 10},
      {"010", kDecimal, 0, 100, true, 10},  // decimal, never octal
      {"010", kHex, 0, 100, true, 10},
      {"0x2a", kHex, 0, 100, true, 42},
      {"0X2A", kHex, 0, 100, true, 42},
      {"0x2a", kDecimal, 0, 100, false, kNone},
      {"2a", kHex, 0, 100, false, kNone},
      {"0x", kHex, 0, 100, false, kNone},
      {"0xffffffff", kHex, 1, 0xffffffff, true, 0xffffffff},
      {"0x100000000", kHex, 1, 0xffffffff, false, kNone},
      {"11", kDecimal, 0, 10, false, kNone},
      {"", kDecimal, 0, 10, false, kNone},
      {" 5", kDecimal, 0, 10, false, kNone},
      {"5 ", kDecimal, 0, 10, false, kNone},
      {"\t5", kDecimal, 0, 10, false, kNone},
      {"+5", kDecimal, 0, 10, false, kNone},
      {"5x", kDecimal, 0, 10, false, kNone},
      {"-1", kDecimal, 0, 10, false, kNone},
      {"-0", kDecimal, 0, 10, false, kNone},
      {"-1", kDecimal, -5, 10, true, -1},
      {"-", kDecimal, -5, 10, false, kNone},
      {"--1", kDecimal, -5, 10, false, kNone},
      {"-0x1", kHex, -5, 10, false, kNone},
      {"9223372036854775807", kDecimal, 0, INT64_MAX, true, INT64_MAX},
      {"9223372036854775808", kDecimal, 0, INT64_MAX, false, kNone},
      {"-9223372036854775808", kDecimal, INT64_MIN, 0, true, INT64_MIN},
      {"-9223372036854775809", kDecimal, INT64_MIN, 0, false, kNone},
      {"99999999999999999999999", kDecimal, 0, INT64_MAX, false, kNone},
      {"0x7fffffffffffffff", kHex, 0, INT64_MAX, true, INT64_MAX},
      {"0x8000000000000000", kHex, 0, INT64_MAX, false, kNone},
      {"0x10000000000000000", kHex, 0, INT64_MAX, false, kNone},
  };
  for (const Case& c : cases) {
    // The quotes make leading and trailing blanks visible in a failure message.
    SCOPED_TRACE("\"" + c.text + "\" from " + std::to_string(c.low) + " to " +
                 std::to_string(c.high));
    // Set anew for each row, so a refused text is checked against kNone and not against an earlier
    // row's result.
    int64_t value = kNone;
    EXPECT_EQ(ParseWholeNumber(c.text, c.forms, c.low, c.high, &value), c.taken);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
}  // namespace common
