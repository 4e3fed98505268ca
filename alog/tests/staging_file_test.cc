#include "staging_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "log_crypt.h"
#include "test_support.h"
#include "testing/temp_dir.h"

namespace {

TEST(StagingFile, RefusesEmptyPathOrSize) {
  StagingMapping mapping;
  EXPECT_FALSE(MapStagingFile(nullptr, 100, mapping));
  EXPECT_FALSE(MapStagingFile("", 100, mapping));
  ov_testing::TempDir dir;
  EXPECT_FALSE(MapStagingFile(dir.Child("x.mmap3").c_str(), 0, mapping));
  EXPECT_FALSE(mapping.is_open());
}

TEST(StagingFile, ReservesTheAreaAndStoresTheImageIntoTheFile) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("p.mmap3");
  StagingMapping mapping;
  ASSERT_TRUE(MapStagingFile(path.c_str(), 8192, mapping));
  ASSERT_TRUE(mapping.is_open());
  EXPECT_EQ(mapping.size(), 8192u);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 8192);
  EXPECT_GE(info.st_blocks * 512, 8192);  // blocks allocated, not a hole of that size

  // A block of 5 text bytes, stored in two steps as producers would.
  const char header[] = "\x09\x00\x00\x05\x00\x00\x00\x0A";
  ASSERT_TRUE(mapping.Store(8, "HEL", 3, header));
  ASSERT_TRUE(mapping.Store(11, "LO", 2, header));
  EXPECT_FALSE(mapping.Store(8190, "LO", 3, header));  // past the area
  std::string content = ov_testing::FileContents(path);
  ASSERT_EQ(content.size(), 8192u);
  EXPECT_EQ(content.substr(0, 13), std::string(header, 8) + "HELLO");
  EXPECT_EQ(content.substr(13), std::string(8192 - 13, '\0'));

  // A second process would be refused while the first holds the file; later it reads the block.
  StagingMapping second;
  EXPECT_FALSE(MapStagingFile(path.c_str(), 8192, second));
  UnmapStagingFile(mapping);
  EXPECT_FALSE(mapping.is_open());
  ASSERT_TRUE(MapStagingFile(path.c_str(), 8192, second));
  EXPECT_EQ(std::string(second.data(), 13), std::string(header, 8) + "HELLO");  // read in
  ASSERT_TRUE(second.Clear(13));
  EXPECT_EQ(ov_testing::FileContents(path), std::string(8192, '\0'));
}

// Another program cut the file: a store cannot fault, and the next check reserves it again.
TEST(StagingFile, FileCutByAnotherProgramIsReservedAgain) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("p.mmap3");
  StagingMapping mapping;
  ASSERT_TRUE(MapStagingFile(path.c_str(), 8192, mapping));
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  EXPECT_TRUE(mapping.Store(8, "z", 1, "\x09\x00\x00\x01\x00\x00\x00\x0A"));
  bool cut = false;
  EXPECT_TRUE(mapping.Recheck(&cut));
  EXPECT_TRUE(cut);
  EXPECT_EQ(ov_testing::FileContents(path).size(), 8192u);
  EXPECT_TRUE(mapping.Recheck(&cut));
  EXPECT_FALSE(cut);
  EXPECT_EQ(mapping.TakeFailure(), "");
}

// Each link or special file in the staging file's place is refused and left as it was.
TEST(StagingFile, LinksAndSpecialFilesAreNotUsed) {
  ov_testing::TempDir dir;
  const std::string secret(9000, 's');
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("target"), secret));
  ASSERT_EQ(symlink(dir.Child("target").c_str(), dir.Child("link.mmap3").c_str()), 0);
  ASSERT_EQ(symlink(dir.Child("absent").c_str(), dir.Child("dangling.mmap3").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Child("fifo.mmap3").c_str(), 0600), 0);  // must not block
  ASSERT_EQ(mkdir(dir.Child("folder.mmap3").c_str(), 0700), 0);
  for (const char* name : {"link.mmap3", "dangling.mmap3", "fifo.mmap3", "folder.mmap3"}) {
    StagingMapping mapping;
    EXPECT_FALSE(MapStagingFile(dir.Child(name).c_str(), 8192, mapping)) << name;
  }
  EXPECT_EQ(ov_testing::FileContents(dir.Child("target")), secret);
  EXPECT_FALSE(alog_test::FileExists(dir.Child("absent")));
}

}  // namespace
