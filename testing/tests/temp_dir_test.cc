/*
 * Checks TempDir and its file helpers on the real file system: creation and removal with contents,
 * binary data, access rights, and whether programs can run there. The last test looks at the
 * environment the tests themselves run in.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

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
  // The length is given because the text holds a null byte, where the constructor without it would
  // stop after "a".
  const std::string data("a\0b\r\n\xff", 6);
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("f"), data));
  std::string read;
  ASSERT_TRUE(ov_testing::ReadFile(dir.Child("f"), &read));
  EXPECT_EQ(read, data);
  EXPECT_FALSE(ov_testing::ReadFile(dir.Child("missing"), &read));
  EXPECT_EQ(ov_testing::FileContents(dir.Child("f")), data);
  // A missing file and an empty one look the same here; only ReadFile tells them apart.
  EXPECT_EQ(ov_testing::FileContents(dir.Child("missing")), "");
}

TEST(TempDirTest, AFolderForEveryUserLiesUnderTmpAndOthersMayEnterButNotWrite) {
  ov_testing::TempDir own;
  ov_testing::TempDir shared(ov_testing::TempDirAccess::kEveryUser);
  EXPECT_EQ(shared.path().rfind("/tmp/", 0), 0u) << shared.path();
  EXPECT_NE(shared.path(), own.path());
  struct stat info;
  ASSERT_EQ(stat(shared.path().c_str(), &info), 0);
  // The mask 07777 also takes in the set-id and sticky bits, so none of them may be set.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat(own.path().c_str(), &info), 0);
  // 077 picks the bits of group and others; the owner's may be anything.
  EXPECT_EQ(info.st_mode & 077, 0u);  // the owner's alone
}

TEST(TempDirTest, AllowsProgramsTellsWhetherAProgramThereRuns) {
  // The two kinds may lie on different file systems, and one mounted noexec runs no program
  // whatever its mode.
  for (auto access : {ov_testing::TempDirAccess::kOwner, ov_testing::TempDirAccess::kEveryUser}) {
    ov_testing::TempDir dir(access);
    const std::string program = dir.Child("seven.sh");
    ASSERT_TRUE(ov_testing::WriteFile(program, "#!/bin/sh\nexit 7\n"));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // system returns a wait status, not the exit code, hence the WIFEXITED and WEXITSTATUS below.
    const int status = std::system(("'" + program + "' 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << program;
    // 126: the shell could not run it.
    EXPECT_EQ(WEXITSTATUS(status), dir.AllowsPrograms() ? 7 : 126) << program;
  }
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
