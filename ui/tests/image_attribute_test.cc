/*
 * Checks how an image string, a row of name='value' pairs, is turned into the fields of an
 * ImageAttribute, and how Image takes on and drops such a string. The first test applies each
 * string to a fresh attribute and compares it field by field, so fields the string does not name
 * must show their defaults. The second reuses one Image to show that an earlier string and its
 * playback state are not left behind.
 */
#include "ui/render/image_attribute.h"

#include <gtest/gtest.h>

#include "setup_base/strings/utf_string_conversions.h"
#include "ui/render/image.h"

namespace ui {
namespace {

// RECT has no equality operator, so the edges are compared one by one.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Reading is forgiving: a pair that is unquoted, unclosed or set off by a tab changes nothing and
// the pairs before it stand, while an unknown name is passed over and later pairs still count. A
// tiling flag needs true in lower case. The numbers of a rectangle may be split by commas or
// semicolons.
TEST(ImageAttributeTest, ImageStringCases) {
  // A dest or source that was not given has -1 on all sides, while an absent corner is all 0.
  const RECT unset{-1, -1, -1, -1};
  // One input and the fields expected from it. A fade of 300 wraps at 256 and gives 44. In
  // dest='-5,x,7,9' the x reads 0 and is stepped over, the comma after it reads 0 as well, and the
  // fourth number is 7, so the 9 is not reached. A number too large for int becomes 2147483647.
  struct Case {
    std::u16string text;
    std::u16string file;
    RECT dest;
    RECT source;
    RECT corner;
    int fade;
    bool xtiled;
    bool ytiled;
  } cases[] = {
      {u"file='a.png' fade='128' xtiled='true'",
       u"a.png",
       unset,
       unset,
       {0, 0, 0, 0},
       128,
       true,
       false},
      {u"res='a.png' dest='0,0,16,16'",
       u"a.png",
       {0, 0, 16, 16},
       unset,
       {0, 0, 0, 0},
       255,
       false,
       false},
      {u"res='a.png' dest='0;0;16;16'",
       u"a.png",
       {0, 0, 16, 16},
       unset,
       {0, 0, 0, 0},
       255,
       false,
       false},
      {u"file='a.png'  fade='10'", u"a.png", unset, unset, {0, 0, 0, 0}, 10, false, false},
      {u"file='a.png'\tfade='10'", u"a.png", unset, unset, {0, 0, 0, 0}, 255, false, false},
      {u"file='a.png' xtiled='TRUE'", u"a.png", unset, unset, {0, 0, 0, 0}, 255, false, false},
      {u"file='a.png' fade='300'", u"a.png", unset, unset, {0, 0, 0, 0}, 44, false, false},
      {u"file='a.png' fade=10", u"a.png", unset, unset, {0, 0, 0, 0}, 255, false, false},
      {u"file='a.png' corner='10,10,10,10' source='0,0,30,30' ytiled='true'",
       u"a.png",
       unset,
       {0, 0, 30, 30},
       {10, 10, 10, 10},
       255,
       false,
       true},
      // Fewer than four numbers: the missing ones read as 0 and nothing past the value is read.
      {u"file='a.png' corner='3,4'", u"a.png", unset, unset, {3, 4, 0, 0}, 255, false, false},
      // A place with no number reads 0 and the next reading starts one character on.
      {u"file='a.png' dest='-5,x,7,9'",
       u"a.png",
       {-5, 0, 0, 7},
       unset,
       {0, 0, 0, 0},
       255,
       false,
       false},
      {u"file='a.png' dest='1,2,3,99999999999'",
       u"a.png",
       {1, 2, 3, 2147483647},
       unset,
       {0, 0, 0, 0},
       255,
       false,
       false},
      {u"file='' fade='9'", u"", unset, unset, {0, 0, 0, 0}, 9, false, false},
      {u"file='a.png' unknown='1' fade='1'", u"a.png", unset, unset, {0, 0, 0, 0}, 1, false, false},
      {u"file='a.png' fade='12", u"a.png", unset, unset, {0, 0, 0, 0}, 255, false, false},
      {u"file = 'a.png'", u"a.png", unset, unset, {0, 0, 0, 0}, 255, false, false},
      {u"file='a.png' ", u"a.png", unset, unset, {0, 0, 0, 0}, 255, false, false},
      {u"file='文件😀.png' fade='7'", u"文件😀.png", unset, unset, {0, 0, 0, 0}, 7, false, false},
      {u"", u"", unset, unset, {0, 0, 0, 0}, 255, false, false},
      // A NUL ends the text.
      {std::u16string(u"file='a.png' ") + char16_t{0} + u"fade='9'",
       u"a.png",
       unset,
       unset,
       {0, 0, 0, 0},
       255,
       false,
       false},
      {std::u16string(u"fade='9'") + char16_t{0}, u"", unset, unset, {0, 0, 0, 0}, 9, false, false},
      {std::u16string(1, char16_t{0}) + u"fade='9'",
       u"",
       unset,
       unset,
       {0, 0, 0, 0},
       255,
       false,
       false},
  };
  for (const Case& c : cases) {
    // A new attribute for each row, so no value from the row before can pass for a default.
    ImageAttribute attribute;
    attribute.ApplyImageString(c.text);
    // Names the input in the failure messages of the checks below, which would otherwise not tell
    // the rows apart.
    SCOPED_TRACE(obase::UTF16ToUTF8(c.text));
    EXPECT_EQ(attribute.file, c.file);
    EXPECT_TRUE(SameRect(attribute.dest, c.dest));
    EXPECT_TRUE(SameRect(attribute.source, c.source));
    EXPECT_TRUE(SameRect(attribute.corner, c.corner));
    EXPECT_EQ(attribute.fade, c.fade);
    EXPECT_EQ(attribute.xtiled, c.xtiled);
    EXPECT_EQ(attribute.ytiled, c.ytiled);
  }
}

TEST(ImageAttributeTest, AssignedStringResetsAndABareNameIsTheFile) {
  Image image;
  image.AssignImageString(u"file='a.png' fade='10' xtiled='true'");
  // Puts the image in the middle of an animation, so the checks below can see that state reset.
  image.frame_index = 3;
  image.playing = true;
  // This text holds no name='value' pair, so all of it becomes the file. The fade returns to 255
  // and the tiling to false because assigning starts from the defaults, not from the old
  // attribute.
  image.AssignImageString(u"images/bg.png");
  EXPECT_EQ(image.image_string, u"images/bg.png");
  EXPECT_EQ(image.attribute.file, u"images/bg.png");
  EXPECT_EQ(image.attribute.fade, 255);
  EXPECT_FALSE(image.attribute.xtiled);
  EXPECT_EQ(image.frame_index, 0);
  EXPECT_FALSE(image.playing);
  image.AssignImageString(u"file='b.png' corner='1,2,3,4'");
  // Clearing drops the original text as well as the parsed fields; corner.right was 3 before.
  image.ClearAttribute();
  EXPECT_TRUE(image.image_string.empty());
  EXPECT_TRUE(image.attribute.file.empty());
  EXPECT_EQ(image.attribute.corner.right, 0);
}

}  // namespace
}  // namespace ui
