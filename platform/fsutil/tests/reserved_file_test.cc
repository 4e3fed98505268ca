/*
 * Tests a file whose disk space is claimed before it is written. Each test opens a path, then
 * checks what the object reports. The file is cut or the disk filled from outside, behind the
 * object's back.
 */
#include "platform/fsutil/reserved_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/small_tmpfs.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

TEST(ReservedFileTest, ReservesRealBlocksAndNeverFaultsOnACutFile) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("buffer");
  ReservedFile file;
  ASSERT_TRUE(file.Open(path, 0600));
  ASSERT_TRUE(file.Reserve(65536));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 65536);
  // st_blocks counts 512-byte units: 65536 bytes need 128, and a sparse file of that size would
  // show fewer.
  EXPECT_GE(info.st_blocks * 512, 65536);
  ASSERT_TRUE(file.WriteAt("tail", 4, 65532));
  EXPECT_EQ(file.ReadAt(8, 65530), std::string("\0\0tail", 6));  // short at the end

  ASSERT_EQ(truncate(path.c_str(), 100), 0);
  EXPECT_FALSE(file.HoldsAtLeast(65536));
  EXPECT_EQ(file.ReadAt(4, 65532), "");
  // Starts beyond the 100 bytes left, so the file grows to 60005; the next Reserve must extend it
  // to 65536 and keep these bytes.
  EXPECT_TRUE(file.WriteAt("again", 5, 60000));
  ASSERT_TRUE(file.Reserve(65536));
  EXPECT_TRUE(file.HoldsAtLeast(65536));
  EXPECT_EQ(file.ReadAt(5, 60000), "again");
}

TEST(ReservedFileTest, FullDiskFailsTheReservationNotALaterWrite) {
  ov_testing::SmallTmpfs disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  ASSERT_TRUE(disk.FillLeaving(16 * 1024));
  ReservedFile file;
  ASSERT_TRUE(file.Open(disk.Child("buffer"), 0600));
  EXPECT_FALSE(file.Reserve(65536));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(file.Reserve(8192));
  EXPECT_TRUE(file.WriteZerosAt(8192, 0));
}

TEST(ReservedFileTest, OpensOnlyARegularFile) {
  ov_testing::TempDir dir;
  // The target is missing, so an open that followed the link while creating would make `absent`,
  // which the last check rules out.
  ASSERT_EQ(symlink(dir.Child("absent").c_str(), dir.Child("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Child("fifo").c_str(), 0600), 0);
  ReservedFile file;
  EXPECT_FALSE(file.Open(dir.Child("link"), 0600));
  EXPECT_FALSE(file.Open(dir.Child("fifo"), 0600));
  EXPECT_FALSE(file.is_open());
  struct stat info;
  EXPECT_NE(lstat(dir.Child("absent").c_str(), &info), 0);
}

}  // namespace
}  // namespace platform
