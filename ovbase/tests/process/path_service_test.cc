/*
 * Checks the folders that PathService gives for its keys against the kernel, the environment and
 * the dynamic linker. Get returns false and leaves the output alone when a key has no answer.
 * Found paths are kept, so a test that changes the environment must do so before it first asks for
 * a key; the current directory is the exception and is read anew. Several tests need HOME, TMPDIR
 * and the XDG variables to be set when the program starts. A small shared library shows how the
 * answers differ for code outside the main program.
 */
#include "base/path_service.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "extension/path_util.h"
#include "gtest/gtest.h"
#include "path_probe.h"
#include "testing/temp_dir.h"

namespace base {
namespace {

// Resolves symbolic links so that two spellings of one folder compare equal. A path that does not
// exist gives an empty string instead of an exception.
std::string RealPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? std::string() : resolved.string();
}

FilePath ExecutableFromProc() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  EXPECT_FALSE(error) << error.message();
  return FilePath(exe.string());
}

TEST(PathServiceTest, ExecutableAndItsFolder) {
  FilePath exe;
  ASSERT_TRUE(PathService::Get(FILE_EXE, &exe));
  EXPECT_EQ(ExecutableFromProc(), exe);
  FilePath exe_dir;
  ASSERT_TRUE(PathService::Get(DIR_EXE, &exe_dir));
  EXPECT_EQ(exe.DirName(), exe_dir);
  // The obase form adds a trailing slash, while the path service gives none.
  EXPECT_EQ(exe_dir.value() + "/", obase::GetExecutableDirectory());
  // Code linked into the program belongs to the program.
  FilePath module_dir;
  ASSERT_TRUE(PathService::Get(DIR_MODULE, &module_dir));
  EXPECT_EQ(exe_dir, module_dir);
  FilePath source_root;
  ASSERT_TRUE(PathService::Get(DIR_SOURCE_ROOT, &source_root));
  // The source root is taken as two levels above the program's folder, so /r/out/bin gives /r.
  // Moving the built programs to another depth breaks this.
  EXPECT_EQ(exe_dir.DirName().DirName(), source_root);
}

TEST(PathServiceTest, ALibraryGetsTheHostsFolderNotItsOwn) {
  Dl_info info;
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&OvPathProbeModuleDirectory), &info));
  // dladdr gives the name under which the library was loaded, which may be relative or pass
  // through a link, so it is resolved before the comparison.
  std::string library_dir = FilePath(RealPath(info.dli_fname)).DirName().value();
  std::string exe_dir = ExecutableFromProc().DirName().value();
  // If both were in one folder, the two checks below could not tell the host's answer from the
  // library's.
  ASSERT_NE(library_dir, exe_dir);  // the build puts libraries and programs apart
  EXPECT_EQ(exe_dir + "/", OvPathProbeExecutableDirectory());
  // DIR_MODULE does follow the library that asks; only the executable's folder stays that of the
  // host.
  EXPECT_EQ(library_dir, OvPathProbeModuleDirectory());
}

TEST(PathServiceTest, ProvidersRunOncePerKey) {
  FilePath first;
  ASSERT_TRUE(PathService::Get(DIR_HOME, &first));
  // The counter is read after the first Get, so it does not matter whether an earlier test had
  // already caused the key to be looked up.
  int runs = PathService::ProviderRunsForTesting();
  FilePath second;
  ASSERT_TRUE(PathService::Get(DIR_HOME, &second));
  EXPECT_EQ(first, second);
  EXPECT_EQ(runs, PathService::ProviderRunsForTesting());
  EXPECT_EQ(FilePath(getenv("HOME")), second);
}

TEST(PathServiceTest, CurrentDirectoryIsReadAfresh) {
  FilePath original;
  ASSERT_TRUE(PathService::Get(DIR_CURRENT, &original));
  ov_testing::TempDir temp;
  ASSERT_EQ(0, chdir(temp.path().c_str()));
  FilePath now;
  EXPECT_TRUE(PathService::Get(DIR_CURRENT, &now));
  // The kernel reports the current directory with links resolved, so the temporary path has to be
  // resolved too.
  EXPECT_EQ(RealPath(temp.path()), now.value());
  // The directory belongs to the whole process, so it is put back for the tests that follow.
  ASSERT_EQ(0, chdir(original.value().c_str()));
  EXPECT_TRUE(PathService::Get(DIR_CURRENT, &now));
  EXPECT_EQ(original, now);
}

TEST(PathServiceTest, UnknownAndWindowsOnlyKeysFail) {
  for (int key : std::initializer_list<int>{112, 999, 0, -1, DIR_WINDOWS, DIR_COMMON_DESKTOP,
                                            DIR_USER_QUICK_LAUNCH, DIR_TASKBAR_PINS}) {
    FilePath result("unchanged");
    EXPECT_FALSE(PathService::Get(key, &result)) << key;
    EXPECT_EQ("unchanged", result.value()) << key;
  }
}

TEST(PathServiceTest, UserFoldersFollowTheEnvironment) {
  FilePath path;
  ASSERT_TRUE(PathService::Get(DIR_TEMP, &path));
  // A TMPDIR of "/tmp/" is expected to come back as "/tmp".
  EXPECT_EQ(FilePath(getenv("TMPDIR")).StripTrailingSeparators(), path);
  ASSERT_TRUE(PathService::Get(DIR_LOCAL_APP_DATA, &path));
  EXPECT_EQ(FilePath(getenv("XDG_DATA_HOME")), path);
  ASSERT_TRUE(PathService::Get(DIR_APP_DATA, &path));
  EXPECT_EQ(FilePath(getenv("XDG_CONFIG_HOME")), path);
  ASSERT_TRUE(PathService::Get(DIR_IE_INTERNET_CACHE, &path));
  EXPECT_EQ(FilePath(getenv("XDG_CACHE_HOME")), path);
}

// Keys with a Linux counterpart answer the folders the installer uses for the same purpose, with
// its overrides; the machine's shared data folder is the sticky one that outlives a restart.
TEST(PathServiceTest, WindowsFoldersWithALinuxCounterpartAnswerTheInstallersFolders) {
  ov_testing::TempDir temp;
  const std::string prefix = temp.Child("machine");
  const std::string home = temp.Child("home");
  ASSERT_TRUE(CreateDirectory(FilePath(home + "/.config")));
  // The desktop folder has a name of its own in this file, so the expected path can only come from
  // reading it and replacing $HOME, not from a default such as "Desktop".
  ASSERT_TRUE(ov_testing::WriteFile(home + "/.config/user-dirs.dirs",
                                    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));
  // These are set before the first Get for the keys in the table, because an answer already kept
  // would not follow the change. No other test in this program asks for those keys.
  setenv("VOKINST_SYSTEM_PREFIX", prefix.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  const struct {
    int key;
    std::string expected;
  } cases[] = {
      {DIR_USER_DESKTOP, home + "/Schreibtisch"},
      {DIR_SYSTEM, prefix + "/usr/lib"},
      {DIR_PROGRAM_FILES, prefix + "/opt"},
      {DIR_PROGRAM_FILESX86, prefix + "/opt"},
      {DIR_PROGRAM_FILES6432, prefix + "/opt"},  // a 64-bit process: not under WOW64
      {DIR_COMMON_START_MENU, prefix + "/usr/local/share/applications"},
      {DIR_START_MENU, home + "/data/applications"},
      {DIR_COMMON_APP_DATA, "/var/tmp"},
  };
  for (const auto& c : cases) {
    FilePath path;
    EXPECT_TRUE(PathService::Get(c.key, &path)) << c.key;
    EXPECT_EQ(c.expected, path.value()) << c.key;
  }
}

TEST(PathServiceTest, TestDataNeedsTheFolder) {
  FilePath root;
  ASSERT_TRUE(PathService::Get(DIR_SOURCE_ROOT, &root));
  FilePath test_data("unchanged");
  // The key answers only when the folder exists, so the expected result depends on the tree in
  // which the test runs.
  bool exists = PathExists(root.Append("base/test/data"));
  EXPECT_EQ(exists, PathService::Get(DIR_TEST_DATA, &test_data));
}

}  // namespace
}  // namespace base
