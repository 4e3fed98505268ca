#include "platform/fsutil/disk_space.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "platform/fsutil/atomic_file.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

TEST(DiskSpace, MeasuresTheNearestExistingFolderIn64Bits) {
  ov_testing::TempDir dir;
  EXPECT_EQ(dir.path(), NearestExistingAncestor(dir.Child("a/b/c")));
  EXPECT_EQ(dir.path(), NearestExistingAncestor(dir.Child("a/b/c/")));
  EXPECT_EQ(dir.path(), NearestExistingAncestor(dir.path()));
  EXPECT_EQ("/", NearestExistingAncestor("/no-such-folder-here/x"));
  EXPECT_EQ("", NearestExistingAncestor("relative-missing/x"));

  struct statvfs fs;
  ASSERT_EQ(0, statvfs(dir.path().c_str(), &fs));
  auto bytes = AvailableDiskBytes(dir.Child("not/yet/made"));
  ASSERT_TRUE(bytes.has_value());
  // Same file system, measured twice: equal up to what other writers did in between, and
  // never the wrapped 32-bit product.
  uint64_t expected = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  EXPECT_NEAR(static_cast<double>(expected), static_cast<double>(*bytes), 64.0 * 1024 * 1024);
  EXPECT_FALSE(AvailableDiskBytes("relative-missing/x").has_value());
}

}  // namespace
}  // namespace platform
