/*
 * Tests copying text into fixed-size fields and reading it back: a text fits only with its NUL,
 * and a field without one is refused.
 */
#include "common/fixed_field.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

struct CopyCase {
  const char* name;
  std::string text;
  bool fits;
};

TEST(FixedFieldTest, CopiesWholeOrWritesNothingButAnEmptyText) {
  const CopyCase cases[] = {
      {"empty", "", true},
      {"short", "abc", true},
      {"at the limit: the NUL fills the last byte", std::string(7, 'x'), true},
      {"one past the limit", std::string(8, 'x'), false},
      {"far past it", std::string(4096, 'x'), false},
      {"a NUL of its own would end it early", std::string("ab\0cd", 5), false},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra byte lies outside the 8 given to the copy and must keep its '#'.
    char field[8 + 1];
    std::fill(std::begin(field), std::end(field), '#');
    EXPECT_EQ(FitsFixedField(c.text, 8), c.fits);
    EXPECT_EQ(CopyToFixedField(c.text, field, 8), c.fits);
    // A refused text leaves an empty string in the field, not the old bytes or a cut text.
    EXPECT_EQ(std::string(field), c.fits ? c.text : "");
    EXPECT_EQ(field[8], '#');  // never past the field
  }
  char none = '#';
  // A field of size 0 has no room even for the NUL, so the empty text fails too.
  EXPECT_FALSE(CopyToFixedField("", &none, 0));
  EXPECT_EQ(none, '#');
}

TEST(FixedFieldTest, WideTextsFollowTheSameRule) {
  char16_t face[32];
  // The size comes from the array: 32 units hold 31 and the NUL.
  EXPECT_TRUE(CopyToFixedField(std::u16string(31, u'x'), face));
  EXPECT_EQ(std::u16string(face), std::u16string(31, u'x'));
  EXPECT_FALSE(CopyToFixedField(std::u16string(32, u'y'), face));
  EXPECT_EQ(std::u16string(face), u"");
  EXPECT_EQ(ReadFixedField(face), std::u16string());
}

TEST(FixedFieldTest, ReadsOnlyATextThatEndsInsideTheField) {
  struct ReadCase {
    const char* name;
    std::string bytes;  // the field, exactly
    std::optional<std::string> text;
  };
  const ReadCase cases[] = {
      {"empty", std::string(4, '\0'), std::string()},
      {"short", std::string("ab\0\0", 4), std::string("ab")},
      {"at the limit: the NUL in the last byte", std::string("abc\0", 4), std::string("abc")},
      {"no NUL: the text would go on past the field", "abcd", std::nullopt},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A std::string keeps a NUL after its bytes, so a reader that ran past the size would return
    // "abcd" here instead of nullopt.
    EXPECT_EQ(ReadFixedField(c.bytes.data(), c.bytes.size()), c.text);
  }
  EXPECT_EQ(ReadFixedField(static_cast<const char*>(nullptr), 4), std::nullopt);
}

}  // namespace
}  // namespace common
