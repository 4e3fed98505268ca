#include "common/path_query.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/scoped_fd.h"
#include "testing/temp_dir.h"

namespace common {
namespace {

TEST(PathQueryTest, ReadsEveryLinkTargetWhole) {
  ov_testing::TempDir dir;
  // Around the first buffer's size and up to the longest target Linux takes.
  const size_t lengths[] = {1, 255, 256, 257, 511, 512, 1024, 4095};
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string target = "/" + std::string(length - 1, 't');
    const std::string link = dir.Child("link" + std::to_string(length));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << std::strerror(errno);
    EXPECT_EQ(ReadLinkTarget(link), target);
    const ScopedFd folder(open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(ReadLinkTargetAt(folder.get(), "link" + std::to_string(length)), target);
  }
  // One past it: Linux makes no such link, so no reader can meet one.
  EXPECT_NE(symlink(std::string(PATH_MAX, 't').c_str(), dir.Child("longer").c_str()), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(PathQueryTest, ALinkThatCannotBeReadSaysWhy) {
  ov_testing::TempDir dir;
  EXPECT_EQ(ReadLinkTarget(dir.Child("missing")), std::nullopt);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ReadLinkTarget(dir.path()), std::nullopt);
  EXPECT_EQ(errno, EINVAL);  // a folder, no link
}

// Goes down `depth` folders named by `name` below the current folder, one step at a time (a
// path that long cannot be named in one call).
void MakeAndEnter(const std::string& name, int depth) {
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdir(name.c_str(), 0700), 0) << std::strerror(errno);
    ASSERT_EQ(chdir(name.c_str()), 0) << std::strerror(errno);
  }
}

TEST(PathQueryTest, NamesTheCurrentFolderAtAndPastPathMax) {
  ov_testing::TempDir dir;
  const std::optional<std::string> before = CurrentFolder();
  ASSERT_TRUE(before);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string base = *CurrentFolder();  // links in TMPDIR resolved
  const std::string name(200, 'd');
  const int depth = static_cast<int>((PATH_MAX - base.size()) / (name.size() + 1));
  MakeAndEnter(name, depth);
  std::string expected = base;
  for (int i = 0; i < depth; ++i) expected += "/" + name;
  // Fill up to the longest path one call takes (PATH_MAX with its NUL), then one past it.
  const std::string last(PATH_MAX - 1 - expected.size() - 1, 'e');
  MakeAndEnter(last, 1);
  expected += "/" + last;
  EXPECT_EQ(expected.size(), static_cast<size_t>(PATH_MAX - 1));
  EXPECT_EQ(CurrentFolder(), expected);
  MakeAndEnter("f", 1);
  EXPECT_EQ(CurrentFolder(), expected + "/f");
  // What is left is short enough for the folder's own removal.
  ASSERT_EQ(chdir(".."), 0);
  ASSERT_EQ(rmdir("f"), 0);
  ASSERT_EQ(chdir(before->c_str()), 0);
}

}  // namespace
}  // namespace common
