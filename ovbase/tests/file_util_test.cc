/*
 * Runs the file helpers against real files in a temporary folder, and in /dev/shm for moves
 * between file systems. The fixture's helpers set up and read back the state around each call; the
 * tests of absolute paths, environment folders and error mapping do without it. Some rules recur:
 * deleting what is not there succeeds, links are handled as links and not followed, and paths with
 * parent references are refused. The working directory and errno belong to the process, so tests
 * that depend on them set or restore them around the call.
 */
#include "base/files/file_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace base {
namespace {

// The test framework builds a new fixture object, with its own temp_, for each test, which is why
// names such as "f" and "d" can be used again.
class FileUtilTest : public ::testing::Test {
 protected:
  FilePath Path(const std::string& relative) const { return FilePath(temp_.Child(relative)); }
  void Write(const std::string& relative, const std::string& contents) {
    ASSERT_TRUE(ov_testing::WriteFile(temp_.Child(relative), contents)) << relative;
  }
  // Uses EXPECT_ where the helpers around it use ASSERT_, because an ASSERT_ needs a function that
  // returns void. A failed read is reported and yields whatever was read.
  std::string Read(const std::string& relative) const {
    std::string contents;
    EXPECT_TRUE(ov_testing::ReadFile(temp_.Child(relative), &contents)) << relative;
    return contents;
  }
  void MakeDir(const std::string& relative) { ASSERT_TRUE(CreateDirectory(Path(relative))); }
  // Takes the target first, as symlink() does. The target is stored as text and need not exist,
  // which ExistenceTests uses to make a dangling link.
  void Link(const std::string& target, const std::string& relative) {
    ASSERT_EQ(0, symlink(target.c_str(), temp_.Child(relative).c_str())) << relative;
  }
  // PathExists() counts a dangling link as existing, so a false result means that the link itself
  // is gone, not just its target.
  bool Exists(const std::string& relative) const { return PathExists(Path(relative)); }

  ov_testing::TempDir temp_;
};

TEST_F(FileUtilTest, CreatesMissingParents) {
  File::Error error = File::FILE_OK;
  EXPECT_TRUE(CreateDirectoryAndGetError(Path("a/b/c"), &error));
  EXPECT_TRUE(DirectoryExists(Path("a/b/c")));
  EXPECT_TRUE(CreateDirectory(Path("a/b/c")));  // already there
}

TEST_F(FileUtilTest, CreateDirectoryReportsAFileInTheWay) {
  Write("file", "x");
  File::Error error = File::FILE_OK;
  EXPECT_FALSE(CreateDirectoryAndGetError(Path("file"), &error));
  EXPECT_EQ(File::FILE_ERROR_NOT_A_DIRECTORY, error);
  // Reset so that the next check cannot pass on the value left by the first call.
  error = File::FILE_OK;
  // The file stands two levels above the requested folder, so the error has to come from an
  // ancestor, not from the last component.
  EXPECT_FALSE(CreateDirectoryAndGetError(Path("file/sub/deeper"), &error));
  EXPECT_EQ(File::FILE_ERROR_NOT_A_DIRECTORY, error);
  // The error output is optional; with null the call still reports failure by its result.
  EXPECT_FALSE(CreateDirectoryAndGetError(Path("file/sub"), nullptr));
}

TEST_F(FileUtilTest, CreateDirectoryReportsAMissingRoot) {
  // With the current directory gone, a relative path has no existing root left.
  FilePath original;
  ASSERT_TRUE(GetCurrentDirectory(&original));
  MakeDir("gone");
  // Removing the folder the process stands in leaves relative paths with nothing to resolve
  // against, so creating "x/y" fails when its first missing parent is tried.
  ASSERT_EQ(0, chdir(Path("gone").value().c_str()));
  ASSERT_EQ(0, rmdir(Path("gone").value().c_str()));
  File::Error error = File::FILE_OK;
  bool created = CreateDirectoryAndGetError(FilePath("x/y"), &error);
  // The working directory is put back before the results are checked, as later tests share it.
  ASSERT_EQ(0, chdir(original.value().c_str()));
  EXPECT_FALSE(created);
  EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, error);
}

// Success means that nothing is left at the path, so a missing file, a missing parent and an empty
// path all give true.
TEST_F(FileUtilTest, DeleteMissingPathSucceeds) {
  EXPECT_TRUE(DeleteFile(Path("nothing"), false));
  EXPECT_TRUE(DeleteFile(Path("nothing/deeper"), true));
  EXPECT_TRUE(DeleteFile(FilePath(), true));
}

TEST_F(FileUtilTest, DeletesFilesAndFolders) {
  Write("f", "x");
  EXPECT_TRUE(DeleteFile(Path("f"), false));
  EXPECT_FALSE(Exists("f"));

  MakeDir("d/e");
  Write("d/e/g", "x");
  // The refusal has to leave the contents alone, which the next check confirms.
  EXPECT_FALSE(DeleteFile(Path("d"), false));  // not empty
  EXPECT_TRUE(Exists("d/e/g"));
  EXPECT_TRUE(DeleteFile(Path("d"), true));
  EXPECT_FALSE(Exists("d"));
}

TEST_F(FileUtilTest, DeletesReadOnlyFolderTrees) {
  MakeDir("d/ro");
  Write("d/ro/f", "x");
  // Without the write bit, an ordinary user cannot unlink d/ro/f, so the delete has to make the
  // folder writable before it empties it.
  ASSERT_EQ(0, chmod(Path("d/ro").value().c_str(), 0555));
  EXPECT_TRUE(DeleteFile(Path("d"), true));
  EXPECT_FALSE(Exists("d"));
}

TEST_F(FileUtilTest, DeletesByWildcardInOneFolderOnly) {
  MakeDir("d/sub.tmp");
  MakeDir("d/keep");
  Write("d/a.tmp", "x");
  Write("d/b.tmp", "x");
  Write("d/c.txt", "x");
  Write("d/keep/x.tmp", "x");
  Write("d/sub.tmp/y.tmp", "x");

  // The pattern is matched against the entries of d alone. The call succeeds even though the
  // matching folder sub.tmp is left behind, and d/keep is not searched.
  EXPECT_TRUE(DeleteFile(Path("d/*.tmp"), false));
  EXPECT_FALSE(Exists("d/a.tmp"));
  EXPECT_FALSE(Exists("d/b.tmp"));
  EXPECT_TRUE(Exists("d/c.txt"));
  EXPECT_TRUE(Exists("d/keep/x.tmp"));
  EXPECT_TRUE(Exists("d/sub.tmp/y.tmp"));  // folders stay without `recursive`

  // With `recursive`, a matching folder goes together with its contents, but the pattern still
  // does not reach into d/keep, which does not match.
  EXPECT_TRUE(DeleteFile(Path("d/*.tmp"), true));
  EXPECT_FALSE(Exists("d/sub.tmp"));
  EXPECT_TRUE(Exists("d/keep/x.tmp"));
  EXPECT_TRUE(Exists("d/c.txt"));
}

// The links lead to a folder outside the tree. Each deletion has to remove the link and leave that
// folder's files, whether the link is met by a wildcard, inside a tree or as the path itself.
TEST_F(FileUtilTest, RecursiveDeleteNeverFollowsALink) {
  MakeDir("victim");
  Write("victim/precious", "keep me");
  // Matches "*.tmp" as well, so a wildcard delete that went through a link would lose this file.
  Write("victim/precious.tmp", "keep me too");
  MakeDir("tree/inner");
  Link(temp_.Child("victim"), "tree/link");
  Link(temp_.Child("victim"), "tree/inner/link.tmp");

  EXPECT_TRUE(DeleteFile(Path("tree/inner/*.tmp"), true));
  EXPECT_FALSE(Exists("tree/inner/link.tmp"));
  EXPECT_TRUE(DeleteFile(Path("tree"), true));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ("keep me", Read("victim/precious"));
  EXPECT_EQ("keep me too", Read("victim/precious.tmp"));

  Link(temp_.Child("victim"), "top_link");
  EXPECT_TRUE(DeleteFile(Path("top_link"), true));
  EXPECT_FALSE(Exists("top_link"));
  EXPECT_EQ("keep me", Read("victim/precious"));
}

TEST_F(FileUtilTest, DeleteRefusesOverlongPaths) {
  // The limit is exclusive: a path of exactly kMaxPathLength characters is already too long. The
  // file does not exist, and a missing path would give true, so false shows the refusal.
  EXPECT_FALSE(DeleteFile(FilePath(std::string(kMaxPathLength, 'a')), false));
}

TEST_F(FileUtilTest, CopiesAFolderTree) {
  MakeDir("src/sub");
  Write("src/a", "A");
  Write("src/sub/b", "B");
  // The target does not exist yet, so it becomes the copy itself: src/a ends up as dst/a, not as
  // dst/src/a.
  EXPECT_TRUE(CopyDirectory(Path("src"), Path("dst"), true));
  EXPECT_EQ("A", Read("dst/a"));
  EXPECT_EQ("B", Read("dst/sub/b"));

  // Into an existing folder, the source folder itself is copied.
  MakeDir("existing");
  EXPECT_TRUE(CopyDirectory(Path("src"), Path("existing"), true));
  EXPECT_EQ("B", Read("existing/src/sub/b"));

  // Without recursion only the top level's files.
  EXPECT_TRUE(CopyDirectory(Path("src"), Path("flat"), false));
  EXPECT_EQ("A", Read("flat/a"));
  EXPECT_FALSE(Exists("flat/sub"));
}

TEST_F(FileUtilTest, CopyRefusesToCopyIntoItselfOnly) {
  MakeDir("a/inner");
  Write("a/f", "x");
  // Copying a folder into its own subtree would keep meeting its own output, so it is refused, as
  // is copying it onto itself.
  EXPECT_FALSE(CopyDirectory(Path("a"), Path("a/inner/copy"), true));
  EXPECT_FALSE(CopyDirectory(Path("a"), Path("a"), true));
  // A sibling whose name merely starts with the source's name is not inside it.
  MakeDir("ab");
  // "ab/copy" begins with the letter of "a", so a plain prefix comparison would refuse it. The
  // test for being inside has to end at a separator.
  EXPECT_TRUE(CopyDirectory(Path("a"), Path("ab/copy"), true));
  EXPECT_EQ("x", Read("ab/copy/f"));
  EXPECT_FALSE(CopyDirectory(Path("missing"), Path("elsewhere"), true));
}

TEST_F(FileUtilTest, CopyKeepsLinksAsLinks) {
  MakeDir("outside");
  Write("outside/secret", "s");
  MakeDir("src");
  Link(temp_.Child("outside"), "src/link");
  EXPECT_TRUE(CopyDirectory(Path("src"), Path("dst"), true));
  struct stat st;
  // lstat() describes the link itself; stat() would follow it and report the folder behind it.
  ASSERT_EQ(0, lstat(Path("dst/link").value().c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(FileUtilTest, CopyMakesReadOnlyFilesWritable) {
  MakeDir("src");
  Write("src/ro", "x");
  // Mode 0444 has no write bit for anyone, so the owner's write bit on the copy has to come from
  // CopyDirectory().
  ASSERT_EQ(0, chmod(Path("src/ro").value().c_str(), 0444));
  EXPECT_TRUE(CopyDirectory(Path("src"), Path("dst"), true));
  struct stat st;
  ASSERT_EQ(0, stat(Path("dst/ro").value().c_str(), &st));
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST_F(FileUtilTest, MovesAndReplaces) {
  Write("from", "new");
  Write("to", "old");
  EXPECT_TRUE(Move(Path("from"), Path("to")));
  EXPECT_FALSE(Exists("from"));
  EXPECT_EQ("new", Read("to"));
  // Cleared so that ENOENT below can come from the failed Move() alone. A missing source must also
  // leave the existing target as it was.
  errno = 0;
  EXPECT_FALSE(Move(Path("missing"), Path("to")));
  EXPECT_EQ(ENOENT, errno);  // why the rename failed
  EXPECT_EQ("new", Read("to"));
}

TEST_F(FileUtilTest, MoveRefusesParentReferencesBeforeTouchingAnything) {
  MakeDir("d");
  Write("f", "x");
  // The path leads to a file that exists, so the refusal is due to the ".." in it. The next line
  // does the same for the target, where "..." counts as a parent reference too.
  EXPECT_FALSE(Move(FilePath(temp_.path() + "/d/../f"), Path("g")));
  EXPECT_FALSE(Move(Path("f"), FilePath(temp_.path() + "/d/.../g")));
  EXPECT_TRUE(Exists("f"));
  EXPECT_FALSE(Exists("g"));
}

TEST_F(FileUtilTest, MoveFallsBackToCopyForFolders) {
  MakeDir("src/sub");
  Write("src/sub/f", "x");
  MakeDir("busy");
  Write("busy/other", "y");  // a non-empty target folder makes the rename fail
  errno = 0;
  // When the rename fails, the folder is copied and the source removed. The copy follows
  // CopyDirectory()'s rule for an existing target, so src lands inside busy, next to what was
  // there.
  EXPECT_TRUE(Move(Path("src"), Path("busy")));
  EXPECT_FALSE(Exists("src"));
  EXPECT_EQ("x", Read("busy/src/sub/f"));
  EXPECT_EQ("y", Read("busy/other"));
}

TEST_F(FileUtilTest, MoveAcrossFileSystems) {
  struct stat here, shm;
  // A rename cannot cross file systems, so the test needs /dev/shm to exist, to be writable and to
  // lie on another device than the temporary folder. Otherwise it is skipped.
  if (stat(temp_.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to move to";
  }
  // The process id keeps test runs going on at the same time from using the same names, since
  // /dev/shm is shared by the whole machine.
  std::string other = "/dev/shm/ovbase_move_" + std::to_string(getpid());
  FilePath other_file(other + "_file");
  FilePath other_dir(other + "_dir");
  Write("f", "file bytes");
  MakeDir("d/sub");
  Write("d/sub/g", "g bytes");

  EXPECT_TRUE(Move(Path("f"), other_file));
  EXPECT_TRUE(Move(Path("d"), other_dir));
  EXPECT_FALSE(Exists("f"));
  EXPECT_FALSE(Exists("d"));
  std::string contents;
  EXPECT_TRUE(ReadFileToString(other_file, &contents));
  EXPECT_EQ("file bytes", contents);
  EXPECT_TRUE(ReadFileToString(other_dir.Append("sub").Append("g"), &contents));
  EXPECT_EQ("g bytes", contents);

  // Covers the opposite direction and also clears the file from /dev/shm; the delete below does
  // the same for the folder.
  EXPECT_TRUE(Move(other_file, Path("back")));
  EXPECT_EQ("file bytes", Read("back"));
  EXPECT_TRUE(DeleteFile(other_dir, true));
  EXPECT_FALSE(PathExists(other_file));
}

TEST_F(FileUtilTest, ReadsWithALimit) {
  Write("twenty", "0123456789abcdefghij");
  std::string contents = "stale";
  // Too large a file gives false but still delivers the part within the limit: ten of the twenty
  // bytes. A limit equal to the size is enough, as the next call shows.
  EXPECT_FALSE(ReadFileToStringWithMaxSize(Path("twenty"), &contents, 10));
  EXPECT_EQ("0123456789", contents);
  EXPECT_TRUE(ReadFileToStringWithMaxSize(Path("twenty"), &contents, 20));
  EXPECT_EQ("0123456789abcdefghij", contents);
  // A null output is allowed; the call then just tells whether the file can be read within the
  // limit.
  EXPECT_TRUE(ReadFileToStringWithMaxSize(Path("twenty"), nullptr, 20));

  Write("empty", "");
  EXPECT_TRUE(ReadFileToString(Path("empty"), &contents));
  EXPECT_EQ("", contents);

  // Old contents must not survive a failed read, so that a caller who ignores the result does not
  // take them for the file's.
  contents = "stale";
  EXPECT_FALSE(ReadFileToString(Path("missing"), &contents));
  EXPECT_EQ("", contents);
  MakeDir("dir");
  EXPECT_FALSE(ReadFileToString(Path("dir"), &contents));
}

TEST_F(FileUtilTest, ReadsLargeFilesWhole) {
  std::string big(200000, 'z');
  // A different last byte makes a lost or misplaced tail visible in the comparison.
  big[199999] = 'e';
  Write("big", big);
  std::string contents;
  EXPECT_TRUE(ReadFileToString(Path("big"), &contents));
  EXPECT_EQ(big, contents);
  // The cut is exact for a large file too: 70000 of the 200000 bytes are kept and the call returns
  // false.
  EXPECT_FALSE(ReadFileToStringWithMaxSize(Path("big"), &contents, 70000));
  EXPECT_EQ(70000u, contents.size());
}

TEST_F(FileUtilTest, ReadRefusesParentReferences) {
  MakeDir("d");
  Write("f", "x");
  std::string contents = "stale";
  // The path leads to a readable file, so the failure comes from the ".." in it. The output is
  // cleared here as well.
  EXPECT_FALSE(ReadFileToString(FilePath(temp_.path() + "/d/../f"), &contents));
  EXPECT_EQ("", contents);
}

TEST_F(FileUtilTest, WritesWholeFiles) {
  EXPECT_EQ(5, WriteFile(Path("w"), "hello", 5));
  EXPECT_EQ("hello", Read("w"));
  // The shorter text has to replace the longer one completely; without truncation the file would
  // read "hillo".
  EXPECT_EQ(2, WriteFile(Path("w"), "hi", 2));
  EXPECT_EQ("hi", Read("w"));
  EXPECT_EQ(0, WriteFile(Path("w"), "", 0));
  EXPECT_EQ("", Read("w"));
  // A missing parent folder is not created, and a negative size is refused. Both give -1, which
  // stays distinct from the 0 of a successful empty write.
  EXPECT_EQ(-1, WriteFile(Path("missing/w"), "x", 1));
  EXPECT_EQ(-1, WriteFile(Path("w"), "x", -1));
}

TEST_F(FileUtilTest, OpensAndClosesStreams) {
  FILE* file = OpenFile(Path("s"), "wb");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(3u, fwrite("abc", 1, 3, file));
  // Written bytes may still sit in the stream's buffer until it is closed, so the file is read
  // back after this call. Closing null counts as success.
  EXPECT_TRUE(CloseFile(file));
  EXPECT_EQ("abc", Read("s"));
  EXPECT_EQ(nullptr, OpenFile(Path("missing"), "rb"));
  EXPECT_TRUE(CloseFile(nullptr));
}

TEST_F(FileUtilTest, ReportsFileInformation) {
  Write("f", "12345");
  MakeDir("d");
  File::Info info;
  ASSERT_TRUE(GetFileInfo(Path("f"), &info));
  EXPECT_EQ(5, info.size);
  EXPECT_FALSE(info.is_directory);
  Time now = Time::Now();
  // A wide margin: it catches a wrong unit or epoch in the conversion without depending on how
  // exactly the two clocks agree.
  EXPECT_LT((now - info.last_modified).InSeconds(), 600);
  EXPECT_FALSE(info.creation_time.is_null());
  ASSERT_TRUE(GetFileInfo(Path("d"), &info));
  EXPECT_TRUE(info.is_directory);
  EXPECT_FALSE(GetFileInfo(Path("missing"), &info));
  int64_t size = -1;
  EXPECT_TRUE(GetFileSize(Path("f"), &size));
  EXPECT_EQ(5, size);
  EXPECT_FALSE(GetFileSize(Path("missing"), &size));
}

TEST_F(FileUtilTest, ExistenceTests) {
  Write("f", "x");
  MakeDir("d");
  Link(temp_.Child("nowhere"), "dangling");
  EXPECT_TRUE(PathExists(Path("f")));
  // The link itself is what counts, so one whose target is missing still exists.
  EXPECT_TRUE(PathExists(Path("dangling")));
  EXPECT_FALSE(PathExists(Path("missing")));
  EXPECT_TRUE(DirectoryExists(Path("d")));
  EXPECT_FALSE(DirectoryExists(Path("f")));
}

// The result is worked out from the text, so the paths need not exist. ".." removes the component
// before it and stops at the root: "/../.." gives "/". A leading "//" shrinks to "/" here, and an
// empty path stays empty.
TEST(FileUtilPlainTest, MakeAbsoluteFilePath) {
  struct Case {
    const char* input;
    const char* expected;
  } const cases[] = {
      {"/a/b", "/a/b"}, {"/a/./b/", "/a/b"}, {"/a/../b", "/b"},
      {"/../..", "/"},  {"//a//b", "/a/b"},  {"/", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, MakeAbsoluteFilePath(FilePath(c.input)).value()) << c.input;
  }
  FilePath current;
  ASSERT_TRUE(GetCurrentDirectory(&current));
  // A relative path is put behind the working directory first: "x/y/.." loses y again and leaves
  // x.
  EXPECT_EQ(current.Append("x").value(), MakeAbsoluteFilePath(FilePath("x/y/..")).value());
  EXPECT_TRUE(MakeAbsoluteFilePath(FilePath()).empty());
}

// Needs TMPDIR and HOME in the environment and fails if either is unset. Trailing separators are
// removed from the temporary folder, while HOME is compared as given.
TEST(FileUtilPlainTest, TempAndHomeFolders) {
  const char* tmpdir = getenv("TMPDIR");
  ASSERT_NE(nullptr, tmpdir);
  FilePath temp;
  ASSERT_TRUE(GetTempDir(&temp));
  EXPECT_EQ(FilePath(tmpdir).StripTrailingSeparators(), temp);
  const char* home = getenv("HOME");
  ASSERT_NE(nullptr, home);
  EXPECT_EQ(FilePath(home), GetHomeDir());
}

// Several codes share one error, and codes without an entry of their own, such as 183 and 6, give
// the general FILE_ERROR_FAILED. So does 0: the mapping is meant for failed calls and does not
// return FILE_OK for it.
TEST(FileErrorTest, WindowsCodes) {
  struct Case {
    uint32_t code;
    File::Error expected;
  } const cases[] = {
      {2, File::FILE_ERROR_NOT_FOUND},
      {3, File::FILE_ERROR_NOT_FOUND},
      {4, File::FILE_ERROR_TOO_MANY_OPENED},
      {5, File::FILE_ERROR_ACCESS_DENIED},
      {8, File::FILE_ERROR_NO_MEMORY},
      {14, File::FILE_ERROR_NO_MEMORY},
      {21, File::FILE_ERROR_IO},
      {27, File::FILE_ERROR_IO},
      {55, File::FILE_ERROR_IO},
      {1117, File::FILE_ERROR_IO},
      {1392, File::FILE_ERROR_IO},
      {1393, File::FILE_ERROR_IO},
      {32, File::FILE_ERROR_IN_USE},
      {39, File::FILE_ERROR_NO_SPACE},
      {112, File::FILE_ERROR_NO_SPACE},
      {80, File::FILE_ERROR_EXISTS},
      {1224, File::FILE_ERROR_INVALID_OPERATION},
      {183, File::FILE_ERROR_FAILED},
      {0, File::FILE_ERROR_FAILED},
      {6, File::FILE_ERROR_FAILED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, File::OSErrorToFileError(c.code)) << c.code;
  }
}

// The counterpart for errno. Pairs such as EACCES and EPERM, or EMFILE and ENFILE, become one
// error, ENOTDIR has its own, and EINVAL stands for the values that fall through to
// FILE_ERROR_FAILED.
TEST(FileErrorTest, ErrnoValues) {
  struct Case {
    int error_number;
    File::Error expected;
  } const cases[] = {
      {ENOENT, File::FILE_ERROR_NOT_FOUND},
      {EMFILE, File::FILE_ERROR_TOO_MANY_OPENED},
      {ENFILE, File::FILE_ERROR_TOO_MANY_OPENED},
      {EACCES, File::FILE_ERROR_ACCESS_DENIED},
      {EPERM, File::FILE_ERROR_ACCESS_DENIED},
      {ENOMEM, File::FILE_ERROR_NO_MEMORY},
      {EIO, File::FILE_ERROR_IO},
      {EBUSY, File::FILE_ERROR_IN_USE},
      {ENOSPC, File::FILE_ERROR_NO_SPACE},
      {EEXIST, File::FILE_ERROR_EXISTS},
      {ENOTDIR, File::FILE_ERROR_NOT_A_DIRECTORY},
      {EINVAL, File::FILE_ERROR_FAILED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, File::ErrnoToFileError(c.error_number)) << c.error_number;
  }
}

}  // namespace
}  // namespace base
