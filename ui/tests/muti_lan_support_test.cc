/*
 * Checks how lines of the form id=text become a lookup table, from a memory block or a file.
 * LoadTable and LoadTableFromMemory add to whatever the table already holds, and GetText answers
 * an unknown id with an empty string, which the tests use to show that a line was ignored.
 */
#include "ui/resources/muti_lan_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup_base/strings/utf_string_conversions.h"
#include "testing/temp_dir.h"

namespace ui {
namespace {

// Copies the bytes without adding a terminator, so the loader has to go by the block's size.
std::vector<uint8_t> Block(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

struct LineCase {
  std::string line;
  std::u16string id;
  std::u16string text;  // empty: no entry for the id
};

TEST(MutiLanSupport, LineTable) {
  // A line counts when splitting at "=" leaves exactly two non-empty parts, so doubled or outer
  // signs do no harm but "ID=a=b" gives three and is dropped. A semicolon anywhere drops the line
  // too.
  const LineCase cases[] = {
      {"ID=Text", u"ID", u"Text"},
      {"  ID  =  Text  ", u"ID", u"Text"},
      {"\tID\t=\tText\r", u"ID", u"Text"},
      {"ID==Text", u"ID", u"Text"},
      {"=ID=Text=", u"ID", u"Text"},
      {"ID=a=b", u"ID", u""},
      {"ID=", u"ID", u""},
      {";ID=Text", u";ID", u""},
      {"A;B=Text", u"A;B", u""},
      {"", u"", u""},
      {"just text", u"just text", u""},
  };
  for (const LineCase& c : cases) {
    MutiLanSupport table;
    table.LoadTableFromMemory(Block(c.line));
    EXPECT_EQ(table.GetText(c.id), c.text) << c.line;
  }
}

TEST(MutiLanSupport, LaterLinesWinAndEscapesExpandOnRead) {
  MutiLanSupport table;
  // The doubled backslashes put a backslash and a letter into the data, unlike the real line ends
  // around them.
  table.LoadTableFromMemory(Block("a=first\nb=one\\ntwo\r\nc=x\\ry\na=second\n"));
  EXPECT_EQ(table.GetText(u"a"), u"second");
  EXPECT_EQ(table.GetText(u"b"), u"one\ntwo");
  EXPECT_EQ(table.GetText(u"c"), u"x\ry");
  EXPECT_EQ(table.GetText(u"missing"), u"");
  EXPECT_EQ(table.GetText(u""), u"");
}

TEST(MutiLanSupport, BlockIsCutAtNulBytesAndReadExactly) {
  MutiLanSupport table;
  // The length is given because the constructor would otherwise stop at the NUL: 3 + 1 + 3 bytes.
  std::string bytes("a=1\0b=2", 7);
  table.LoadTableFromMemory(Block(bytes));
  EXPECT_EQ(table.GetText(u"a"), u"1");
  EXPECT_EQ(table.GetText(u"b"), u"2");
}

TEST(MutiLanSupport, ByteOrderMarkIsSkippedInABlock) {
  MutiLanSupport table;
  // The literal is split after the mark because "f" is a hex digit and would otherwise join the
  // last escape.
  table.LoadTableFromMemory(
      Block("\xEF\xBB\xBF"
            "first=\xC3\xA9t\xC3\xA9\nsecond=2\n"));
  EXPECT_EQ(table.GetText(u"first"), u"\u00E9t\u00E9");
  EXPECT_EQ(table.GetText(u"second"), u"2");
}

TEST(MutiLanSupport, FileWithByteOrderMarkFindsItsFirstId) {
  ov_testing::TempDir temp;
  const std::string path = temp.Child("gdstrings.ini");
  ASSERT_TRUE(ov_testing::WriteFile(path,
                                    "\xEF\xBB\xBF"
                                    "first=1\r\nsecond=2\r\n"));
  MutiLanSupport table;
  EXPECT_TRUE(table.LoadTable(obase::UTF8ToUTF16(path).value()));
  EXPECT_EQ(table.GetText(u"first"), u"1");
  EXPECT_EQ(table.GetText(u"second"), u"2");
}

TEST(MutiLanSupport, FileLinesLongerThanTheBufferArriveInPieces) {
  ov_testing::TempDir temp;
  const std::string path = temp.Child("gdstrings.ini");
  // The first 4095 bytes form one piece; the rest of the line is a piece of its own.
  const std::string line = "long=" + std::string(4090, 'x') + "tail=end\n";
  ASSERT_TRUE(ov_testing::WriteFile(path, line + "short=s\n"));
  MutiLanSupport table;
  EXPECT_TRUE(table.LoadTable(obase::UTF8ToUTF16(path).value()));
  EXPECT_EQ(table.GetText(u"long"), std::u16string(4090, u'x'));
  EXPECT_EQ(table.GetText(u"tail"), u"end");
  EXPECT_EQ(table.GetText(u"short"), u"s");
}

TEST(MutiLanSupport, MissingFileLeavesTheTable) {
  MutiLanSupport table;
  table.LoadTableFromMemory(Block("kept=yes"));
  // A failed load reports false and keeps the earlier entries.
  EXPECT_FALSE(table.LoadTable(u"/nonexistent/gdstrings.ini"));
  EXPECT_EQ(table.GetText(u"kept"), u"yes");
}

TEST(MutiLanSupport, InstanceIsShared) {
  EXPECT_EQ(MutiLanSupport::GetInstance(), MutiLanSupport::GetInstance());
}

}  // namespace
}  // namespace ui
