/*
 * Runs FindProgram against small folders made for each test, with PATH replaced by ScopedPath for
 * as long as the test lasts. The cases cover the search order, files that cannot be run, names
 * that are no plain program name, and the sbin folders.
 */
#include "testing/program_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace ov_testing {
namespace {

// Sets PATH for one test and puts the old value back.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    setenv("PATH", value.c_str(), 1);
  }
  // Unset and empty are different states of PATH, so a variable that was unset is removed again.
  ~ScopedPath() {
    if (had_) {
      setenv("PATH", old_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

class FindProgramTest : public ::testing::Test {
 protected:
  std::string MakeFile(const std::string& relative, mode_t mode) {
    const std::string path = dir_.Child(relative);
    EXPECT_TRUE(WriteFile(path, "#!/bin/sh\n"));
    // Set explicitly, so the umask has no say in whether the file can be run.
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  TempDir dir_;
};

TEST_F(FindProgramTest, FindsARunnableFileInTheFirstFolderThatHasIt) {
  ASSERT_EQ(mkdir(dir_.Child("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir_.Child("b").c_str(), 0755), 0);
  MakeFile("a/plain", 0644);  // not runnable: passed over
  const std::string runnable = MakeFile("b/plain", 0755);
  const std::string first = MakeFile("a/both", 0755);
  MakeFile("b/both", 0755);
  ScopedPath path(dir_.Child("a") + ":" + dir_.Child("b"));
  EXPECT_EQ(FindProgram("plain"), runnable);
  EXPECT_EQ(FindProgram("both"), first);
}

TEST_F(FindProgramTest, AnAbsentToolOrAFolderOfItsNameIsNotFound) {
  ASSERT_EQ(mkdir(dir_.Child("tool-folder").c_str(), 0755), 0);
  ScopedPath path(dir_.path());
  EXPECT_EQ(FindProgram("no-such-tool-here"), "");
  EXPECT_EQ(FindProgram("tool-folder"), "");
  EXPECT_EQ(FindProgram(""), "");
}

TEST_F(FindProgramTest, NeverLooksInTheCurrentFolderOrFollowsAPath) {
  MakeFile("tool", 0755);
  // The leading ":" is an empty entry, which shells take as the current folder; the other entry
  // does not exist. So "tool" could be found only through the current folder.
  ScopedPath path(":" + dir_.path() + "/none");
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  EXPECT_EQ(FindProgram("tool"), "");
  EXPECT_EQ(FindProgram("./tool"), "");
  EXPECT_EQ(FindProgram(dir_.Child("tool")), "");
  // The current folder belongs to the whole process and would otherwise be a removed one for later
  // tests.
  std::filesystem::current_path(cwd);
}

TEST(FindProgramSystemTest, SearchesTheSbinFoldersEvenWithAnEmptyPath) {
  ScopedPath path("");
  const std::string found = FindProgram("ldconfig");
  if (found.empty()) GTEST_SKIP() << "no ldconfig in the sbin folders of this machine";
  // Tests the ending: in "/usr/sbin/ldconfig" the text is found at 5, which is 18 - 13.
  EXPECT_EQ(found.find("sbin/ldconfig"), found.size() - std::string("sbin/ldconfig").size());
}

}  // namespace
}  // namespace ov_testing
