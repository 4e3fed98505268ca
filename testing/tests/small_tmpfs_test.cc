/*
 * Checks that SmallTmpfs can be filled to a given rest, refuses a larger write, and disappears
 * with its object.
 */
#include "testing/small_tmpfs.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <string>

namespace {

TEST(SmallTmpfsTest, FillsUpToTheBytesLeftAndIsGoneAfterwards) {
  std::string folder;
  {
    ov_testing::SmallTmpfs disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    folder = disk.Child("");
    ASSERT_TRUE(disk.FillLeaving(8192));
    struct statvfs info;
    ASSERT_EQ(::statvfs(folder.c_str(), &info), 0);
    // Free blocks times block size: with 4096-byte blocks at most two may be left.
    EXPECT_LE(info.f_bavail * info.f_frsize, 8192u);
    EXPECT_GT(info.f_bavail * info.f_frsize, 0u);
    EXPECT_FALSE(ov_testing::WriteFile(disk.Child("big"), std::string(16384, 'x')));
  }
  struct statvfs after;
  EXPECT_NE(::statvfs(folder.c_str(), &after), 0);  // unmounted and removed
}

}  // namespace
