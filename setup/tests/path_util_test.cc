/*
 * Checks the path helpers: cutting a path down to its directory, naming a file beside another one,
 * and creating a directory with its parents. The first two are pure string work and are also
 * checked for leaving the output alone on failure. The last works on real folders below a
 * temporary directory, with IsDir looking at the result.
 */
#include "setup_base/files/path_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "setup_base/strings/utf_string_conversions.h"
#include "testing/temp_dir.h"

namespace obase {
namespace {

// A missing path gives false, and so does a plain file; stat follows links, so a link to a
// directory counts.
bool IsDir(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `directory` is compared only when `ok` is true.
struct DirCase {
  std::u16string path;
  bool ok;
  std::u16string directory;
};

TEST(GetPathDirectory, Table) {
  const DirCase cases[] = {
      {u"C:\\dir\\file.txt", true, u"C:\\dir\\"},
      {u"C:\\dir\\", true, u"C:\\dir\\"},
      {u"file.txt", false, u""},
      {u"/var/log/app", true, u"/var/log/"},
      {u"/tmp/x/logs/", true, u"/tmp/x/logs/"},
      {u"a/b\\c", true, u"a/b\\"},
      {u"/a", false, u""},  // the first character is never the separator found
      {u"/", false, u""},
      {u"", false, u""},
  };
  for (const DirCase& c : cases) {
    // A marker value, so a failing call that cleared or wrote the output would be noticed.
    std::u16string out = u"unchanged";
    EXPECT_EQ(GetPathDirectory(c.path, &out), c.ok) << UTF16ToUTF8(c.path);
    EXPECT_EQ(out, c.ok ? c.directory : u"unchanged") << UTF16ToUTF8(c.path);
  }
}

TEST(MakeSiblingPath, ReplacesTheFileName) {
  std::u16string out = u"unchanged";
  EXPECT_TRUE(MakeSiblingPath(u"b.txt", u"/opt/app/a.exe", &out));
  EXPECT_EQ(out, u"/opt/app/b.txt");
  out = u"unchanged";
  EXPECT_FALSE(MakeSiblingPath(u"b.txt", u"a.exe", &out));
  EXPECT_EQ(out, u"unchanged");
}

TEST(CreateDirectoryRecursively, CreatesEveryLevel) {
  ov_testing::TempDir temp;
  // The doubled and the trailing slash must not count as levels with empty names.
  const std::string target = temp.path() + "/a/b//c/";
  EXPECT_TRUE(CreateDirectoryRecursively(UTF8ToUTF16(target).value().c_str()));
  EXPECT_TRUE(IsDir(temp.path() + "/a/b/c"));
  // Existing is fine, and backslashes separate too.
  EXPECT_TRUE(CreateDirectoryRecursively(UTF8ToUTF16(temp.path() + "\\a\\b\\d").value().c_str()));
  EXPECT_TRUE(IsDir(temp.path() + "/a/b/d"));
}

TEST(CreateDirectoryRecursively, FileInTheWayFails) {
  ov_testing::TempDir temp;
  ASSERT_TRUE(ov_testing::WriteFile(temp.Child("a"), "file"));
  EXPECT_FALSE(CreateDirectoryRecursively(UTF8ToUTF16(temp.path() + "/a/b").value().c_str()));
  // The last level exists here but is a file, so it must not pass as an existing directory.
  EXPECT_FALSE(CreateDirectoryRecursively(UTF8ToUTF16(temp.path() + "/a").value().c_str()));
}

TEST(CreateDirectoryRecursively, NullAndEmptyFail) {
  EXPECT_FALSE(CreateDirectoryRecursively(nullptr));
  EXPECT_FALSE(CreateDirectoryRecursively(u""));
}

}  // namespace
}  // namespace obase
