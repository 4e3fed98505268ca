/*
 * Checks the UTF-8 file helpers against real files in a temporary folder, and the two path helpers
 * on plain strings. The file tests build on their own earlier steps, so the order of the calls
 * matters.
 */
#include <unistd.h>

#include <string>

#include "extension/file_util.h"
#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace obase {
namespace {

TEST(ObaseFileUtilTest, CreateWriteReadMoveDelete) {
  ov_testing::TempDir temp;
  // The escaped bytes are a two-byte UTF-8 letter, so the path is not plain ASCII. Neither level
  // exists yet, and one call creates both.
  const std::string dir = temp.Child("caf\xc3\xa9/sub");
  EXPECT_TRUE(CreateDirectoryUTF8(dir));
  EXPECT_TRUE(PathExistsAs(dir, true));
  EXPECT_FALSE(PathExistsAs(dir, false));

  const std::string file = dir + "/f.txt";
  EXPECT_EQ(5, WriteFileUTF8(file, "hello"));
  EXPECT_TRUE(PathExistsAs(file, false));
  EXPECT_EQ(5, GetFileSizeUTF8(file));
  std::string contents;
  EXPECT_TRUE(ReadFileToStringUTF8(file, &contents));
  EXPECT_EQ("hello", contents);

  const std::string moved = temp.Child("moved.txt");
  EXPECT_TRUE(MoveFileUTF8(file, moved));
  EXPECT_FALSE(PathExistsAs(file, false));
  // A missing file reports size 0, just as an empty one would, so the size alone does not prove
  // that a file exists.
  EXPECT_EQ(0, GetFileSizeUTF8(file));

  FILE* stream = OpenFileUTF8(moved, "ab");
  ASSERT_NE(nullptr, stream);
  fputs("!", stream);
  fclose(stream);
  // The string still holds "hello" from the first read; the result "hello!" shows that reading
  // replaces the old contents.
  EXPECT_TRUE(ReadFileToStringUTF8(moved, &contents));
  EXPECT_EQ("hello!", contents);

  EXPECT_TRUE(DeleteFileUTF8(temp.Child("caf\xc3\xa9")));  // a folder goes with its contents
  EXPECT_FALSE(PathExistsAs(dir, true));
  EXPECT_TRUE(DeleteFileUTF8(moved));
  EXPECT_FALSE(PathExistsAs(moved, false));
  EXPECT_TRUE(DeleteFileUTF8(moved));  // already gone
}

TEST(ObaseFileUtilTest, DeletingALinkToAFolderKeepsTheFolder) {
  ov_testing::TempDir temp;
  ASSERT_TRUE(CreateDirectoryUTF8(temp.Child("target")));
  ASSERT_EQ(6, WriteFileUTF8(temp.Child("target/inside"), "inside"));
  ASSERT_EQ(0, symlink(temp.Child("target").c_str(), temp.Child("link").c_str()));
  // The check follows the link and sees a folder, yet the delete below removes only the link.
  EXPECT_TRUE(PathExistsAs(temp.Child("link"), true));
  EXPECT_TRUE(DeleteFileUTF8(temp.Child("link")));
  EXPECT_EQ(6, GetFileSizeUTF8(temp.Child("target/inside")));
}

TEST(ObaseFileUtilTest, PathWithTrailingSeparator) {
  EXPECT_EQ("/a/b/", PathWithTrailingSeparator("/a/b"));
  EXPECT_EQ("/a/b/", PathWithTrailingSeparator("/a/b/"));
  // An empty path stays empty; adding a separator would turn it into the root folder.
  EXPECT_EQ("", PathWithTrailingSeparator(""));
}

TEST(ObaseFileUtilTest, GetDirectoryFromPath) {
  // The result runs through the last separator: in "a/b/c.txt" that is index 3, so the first 4
  // characters remain. A backslash does not count as a separator, and a zero byte does not end the
  // path early.
  struct Case {
    std::string path;
    bool ok;
    std::string expected;
  } const cases[] = {
      {"a/b/c.txt", true, "a/b/"},
      {"dir/", true, "dir/"},
      {"file", false, "unchanged"},
      {"/", false, "unchanged"},
      {"", false, "unchanged"},
      {"/x", false, "unchanged"},  // a separator at index 0 is not looked at
      {"ab/", true, "ab/"},
      {std::string("a/b\0", 4), true, std::string("a/b\0", 4).substr(0, 2)},
      {"a\\b", false, "unchanged"},
  };
  for (const Case& c : cases) {
    // Preset so that a failing call can be seen to leave the output untouched.
    std::string out = "unchanged";
    EXPECT_EQ(c.ok, GetDirectoryFromPath(c.path, &out)) << c.path;
    EXPECT_EQ(c.expected, out) << c.path;
  }
}

}  // namespace
}  // namespace obase
