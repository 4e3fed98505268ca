#include "staging_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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

TEST(StagingFile, CreatesAtSizeAndSharesWritesWithTheFile) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("p.mmap3");
  StagingMapping mapping;
  ASSERT_TRUE(MapStagingFile(path.c_str(), 4096, mapping));
  ASSERT_TRUE(mapping.is_open());
  EXPECT_EQ(mapping.size(), 4096u);
  mapping.data()[0] = 9;
  mapping.data()[4095] = 'z';
  const std::string content = ov_testing::FileContents(path);
  ASSERT_EQ(content.size(), 4096u);
  EXPECT_EQ(content[0], '\x09');
  EXPECT_EQ(content[4095], 'z');
  // A second mapping of the same file is refused while the first holds it.
  StagingMapping second;
  EXPECT_FALSE(MapStagingFile(path.c_str(), 4096, second));
  UnmapStagingFile(mapping);
  EXPECT_FALSE(mapping.is_open());
  EXPECT_TRUE(MapStagingFile(path.c_str(), 4096, second));
}

TEST(StagingFile, FolderIsNotAFile) {
  ov_testing::TempDir dir;
  StagingMapping mapping;
  EXPECT_FALSE(MapStagingFile(dir.path().c_str(), 4096, mapping));
}

}  // namespace
