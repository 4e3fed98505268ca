#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(TempDirTest, IsCreatedAndRemovedWithItsContents) {
  std::string path;
  {
    ov_testing::TempDir dir;
    path = dir.path();
    ASSERT_TRUE(std::filesystem::is_directory(path));
    std::filesystem::create_directories(dir.Child("a/b"));
    ASSERT_TRUE(ov_testing::WriteFile(dir.Child("a/b/c.txt"), "x"));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempDirTest, WriteThenReadRoundTripsBinaryData) {
  ov_testing::TempDir dir;
  const std::string data("a\0b\r\n\xff", 6);
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("f"), data));
  std::string read;
  ASSERT_TRUE(ov_testing::ReadFile(dir.Child("f"), &read));
  EXPECT_EQ(read, data);
  EXPECT_FALSE(ov_testing::ReadFile(dir.Child("missing"), &read));
}

// Tests never touch the real home folder: the build points HOME and the XDG folders at a
// per-executable folder under the build tree.
TEST(TestEnvironmentTest, HomeAndXdgFoldersAreIsolated) {
  for (const char* name :
       {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_NE(std::string(value).find("/test-home/"), std::string::npos) << name << "=" << value;
  }
}

}  // namespace
