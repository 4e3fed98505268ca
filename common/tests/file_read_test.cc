/*
 * Tests the file readers against real files, folders, links and FIFOs in a temp folder made by
 * each test. They cover a prefix read that cuts at its limit, a read of a whole open file that
 * refuses one over its bound, and a read by name that also gives a reason. Output strings start
 * with a marker text, which shows whether a call replaced them or left them alone.
 */
#include "common/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/scoped_fd.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace common {
namespace {

// One file to write and what a read with `limit` must give back; `name` only labels a failure.
struct PrefixCase {
  const char* name;
  std::string contents;
  size_t limit;
  std::string expected;
};

TEST(ReadFilePrefixTest, ReadsUpToTheLimit) {
  const std::string large(100000, 'x');
  // The sizes stand on both sides of the limit. Contents with a NUL are built with an explicit
  // length, as a plain literal would end at it. The large case allows one byte more than the file
  // has, so the read must stop at the end of the file.
  const PrefixCase cases[] = {
      {"empty", "", 16, ""},
      {"shorter than the limit", "abc\n", 16, "abc\n"},
      {"exactly the limit", "abcd", 4, "abcd"},
      {"cut at the limit", "abcdef", 4, "abcd"},
      {"binary bytes", std::string("a\0b\xff", 4), 16, std::string("a\0b\xff", 4)},
      {"past one read call", large, large.size() + 1, large},
      {"zero limit", "abc", 0, ""},
  };
  ov_testing::TempDir dir;
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Child("file");
    ASSERT_TRUE(ov_testing::WriteFile(path, c.contents));
    // Old text here shows that the result replaces the string and is not appended to it, even when
    // the result is empty.
    std::string out = "stale";
    ASSERT_TRUE(ReadFilePrefix(path, c.limit, &out));
    EXPECT_EQ(out, c.expected);
  }
}

// A missing file and a folder must both return false, unlike an empty file, which succeeds with an
// empty string.
TEST(ReadFilePrefixTest, FailsWithoutTouchingTheOutputWhenNothingCanBeRead) {
  ov_testing::TempDir dir;
  std::string out = "kept";
  EXPECT_FALSE(ReadFilePrefix(dir.Child("missing"), 16, &out));
  EXPECT_FALSE(ReadFilePrefix(dir.path(), 16, &out));  // a folder
  EXPECT_EQ(out, "kept");
}

// A plain blocking open of a FIFO for reading waits until a writer comes, so a reader that did
// that would hang this test.
TEST(ReadFilePrefixTest, AFifoWithoutAWriterReadsAsEmptyInsteadOfBlocking) {
  ov_testing::TempDir dir;
  const std::string fifo = dir.Child("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string out = "stale";
  ASSERT_TRUE(ReadFilePrefix(fifo, 16, &out));
  EXPECT_EQ(out, "");
}

// The descriptor is moved to offset 4 first: the read must still begin at byte 0, and the offset
// must be 4 afterwards. The file has ten bytes, so a bound of 10 takes it and 9 refuses it.
TEST(ReadWholeRegularFileTest, ReadsFromTheStartWithinTheBoundAndLeavesTheOffset) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("file");
  ASSERT_TRUE(ov_testing::WriteFile(path, "0123456789"));
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.is_valid());
  ASSERT_EQ(::lseek(fd.get(), 4, SEEK_SET), 4);
  std::string out;
  ASSERT_TRUE(ReadWholeRegularFile(fd.get(), 10, &out));
  EXPECT_EQ(out, "0123456789");
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 4);

  out = "kept";
  EXPECT_FALSE(ReadWholeRegularFile(fd.get(), 9, &out));  // one byte over the bound
  EXPECT_EQ(out, "kept");
}

TEST(ReadWholeRegularFileTest, RefusesWhatIsNotARegularFile) {
  ov_testing::TempDir dir;
  const std::string fifo = dir.Child("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string opened[] = {dir.path(), fifo};
  for (const std::string& path : opened) {
    SCOPED_TRACE(path);
    // O_NONBLOCK lets the test open a FIFO that has no writer. A folder opens for reading too, so
    // the refusal has to come from the function under test.
    ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    ASSERT_TRUE(fd.is_valid());
    std::string out = "kept";
    EXPECT_FALSE(ReadWholeRegularFile(fd.get(), 1 << 20, &out));
    EXPECT_EQ(out, "kept");
  }
  std::string out = "kept";
  // An invalid descriptor fails in the same way, with the output kept.
  EXPECT_FALSE(ReadWholeRegularFile(-1, 1 << 20, &out));
  EXPECT_EQ(out, "kept");
}

// The link is followed here, so both names give the same contents, and the check without reading
// agrees with the read.
TEST(ReadNamedFileTest, ReadsARegularFileOrLinkWithinTheBound) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("file");
  ASSERT_TRUE(ov_testing::WriteFile(path, "0123456789"));
  ASSERT_EQ(::symlink(path.c_str(), dir.Child("link").c_str()), 0);
  for (const std::string& named : {path, dir.Child("link")}) {
    std::string out;
    std::string why = "unset";
    ASSERT_TRUE(ReadNamedFile(named, 10, &out, &why)) << why;
    EXPECT_EQ(out, "0123456789");
    EXPECT_TRUE(CheckNamedFile(named, &why)) << why;
  }
}

// Each refusal says why, with the system's reason where it has one; a FIFO is refused at once
// rather than waited on for a writer.
TEST(ReadNamedFileTest, RefusesWhatIsNoRegularFileWithinTheBoundAndSaysWhy) {
  ov_testing::TempDir dir;
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("file"), "0123456789"));
  ASSERT_EQ(::mkfifo(dir.Child("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.Child("fifo").c_str(), dir.Child("link-to-fifo").c_str()), 0);
  // "file/below" uses a regular file as a folder, and the link to a FIFO shows that the type is
  // judged after the link is followed. The last case is one byte too large for its bound.
  const struct {
    std::string path;
    size_t bound;
    std::string why;
  } cases[] = {
      {dir.Child("missing"), 100, "No such file or directory"},
      {dir.Child("file/below"), 100, "Not a directory"},
      {dir.path(), 100, "Is a directory"},
      {dir.Child("fifo"), 100, "not a regular file"},
      {dir.Child("link-to-fifo"), 100, "not a regular file"},
      {"/dev/null", 100, "not a regular file"},
      {dir.Child("file"), 9, "larger than 9 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A FIFO opened waiting for a writer would wait for good.
    const ov_testing::HangGuard guard("reading " + c.path);
    std::string out = "kept";
    std::string why;
    EXPECT_FALSE(ReadNamedFile(c.path, c.bound, &out, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(out, "kept");
    // CheckNamedFile takes no bound, so the case about size, the one with a bound of 9, is left
    // out.
    if (c.bound == 100) {
      why.clear();
      EXPECT_FALSE(CheckNamedFile(c.path, &why));
      EXPECT_EQ(why, c.why);
    }
  }
}

}  // namespace
}  // namespace common
