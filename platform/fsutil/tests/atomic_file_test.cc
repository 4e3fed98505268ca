/*
 * Checks that replacing a file changes both its contents and its mode, and that a failed
 * replacement leaves the old entry in place. The ReplaceFile tests run once for each writer, taken
 * from GetParam(), in a temp folder of their own, so a count of its entries reveals a leftover
 * temp file. The remaining tests cover making nested folders and splitting paths.
 */
#include "platform/fsutil/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/fsutil/regular_file.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using Writer = bool (*)(const std::string&, const std::string&, mode_t);

// Has exactly the signature of Writer, so its address can be a test parameter beside
// ReplaceRebuildableFile.
bool Durable(const std::string& path, const std::string& contents, mode_t mode) {
  return WriteFileAtomically(path, contents, mode);
}

// Both ways of replacing a file keep the same promise to a reader; they differ only in waiting
// for the disk.
class ReplaceFile : public ::testing::TestWithParam<Writer> {};

// Counts direct entries only, without descending into subfolders.
int EntriesIn(const std::string& folder) {
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++entries;
  }
  return entries;
}

TEST_P(ReplaceFile, ReplacesContentAndModeAndLeavesNoTempFile) {
  ov_testing::TempDir dir;
  std::string path = dir.Child("a.json");
  // Longer than the new contents (28 bytes against 3), so a write over the old file without
  // truncation would leave a tail and fail the comparison.
  ASSERT_TRUE(ov_testing::WriteFile(path, "old contents that are longer"));
  ASSERT_TRUE(GetParam()(path, "new", 0600));
  std::string read;
  ASSERT_TRUE(ReadRegularFile(path, 64, &read));
  EXPECT_EQ("new", read);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // The mask drops the file type bits but keeps set-id and sticky, so a stray one fails too.
  EXPECT_EQ(0600u, st.st_mode & 07777);
  EXPECT_EQ(1, EntriesIn(dir.path()));
}

TEST_P(ReplaceFile, FailureKeepsTheOldFile) {
  ov_testing::TempDir dir;
  // A directory cannot be replaced by a file: the rename fails, and the temp file goes away.
  std::string path = dir.Child("sub");
  ASSERT_TRUE(MakeDirectories(path + "/inner", 0755));
  EXPECT_FALSE(GetParam()(path, "x", 0644));
  EXPECT_TRUE(std::filesystem::is_directory(path + "/inner"));
  // The one entry is "sub" itself; "inner" lies a level deeper and is not counted.
  EXPECT_EQ(1, EntriesIn(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(AtomicFile, ReplaceFile,
                         ::testing::Values(&Durable, &ReplaceRebuildableFile),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return std::string(info.param == &Durable ? "Durable" : "Rebuildable");
                         });

TEST(AtomicFile, MakeDirectoriesCreatesParentsAndRefusesAFile) {
  ov_testing::TempDir dir;
  EXPECT_TRUE(MakeDirectories(dir.Child("a/b/c"), 0755));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Child("a/b/c")));
  // Folders that already exist count as success.
  EXPECT_TRUE(MakeDirectories(dir.Child("a/b/c"), 0755));
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("f"), ""));
  EXPECT_FALSE(MakeDirectories(dir.Child("f/g"), 0755));
}

TEST(AtomicFile, PathParts) {
  EXPECT_EQ("/a/b", DirectoryOf("/a/b/c.txt"));
  EXPECT_EQ("/", DirectoryOf("/c.txt"));
  EXPECT_EQ(".", DirectoryOf("c.txt"));
  EXPECT_EQ("c.txt", BaseNameOf("/a/b/c.txt"));
  EXPECT_EQ("c.txt", BaseNameOf("c.txt"));
}

}  // namespace
}  // namespace platform
