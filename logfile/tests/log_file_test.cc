/*
 * Drives LogFile through real files and compares the log with the bytes of its buffer file, which
 * sits next to it under the suffix .vok_mmap. Some tests plant a buffer image before Init to play
 * the part of an earlier run; others cut, replace or block the files. Steps that could raise a
 * signal run in a forked child whose exit code reports the outcome, and the parent inspects the
 * files afterwards. The last fixture covers a log path that cannot be written for a while.
 */
#include "logfile/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/small_tmpfs.h"
#include "testing/temp_dir.h"

namespace obase {
namespace {

// The markers are character arrays with constant initialisers, so these strings can be built from
// them during static initialisation, whatever the order of the source files.
const std::string kBegin = MappedLogBuffer::kLoadBeginMarker;
const std::string kEnd = MappedLogBuffer::kLoadEndMarker;

// A buffer file as a crashed run leaves it: count word, data, zero padding.
std::string BufferImage(int32_t count, const std::string& data, size_t size) {
  std::string image(sizeof(count), '\0');
  // The count is stored in the machine's own byte order, as MappedLogBuffer reads it, and is not
  // compared with data, so a test can plant a false one.
  std::memcpy(&image[0], &count, sizeof(count));
  image += data;
  // Pads or cuts to size: a 4-byte count and 6 data bytes at size 10 get no padding at all.
  image.resize(size, '\0');
  return image;
}

class LogFileTest : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in declaration order and both paths derive
  // from it.
  ov_testing::TempDir dir_;
  std::string log_path_ = dir_.Child("app.log");
  std::string buffer_path_ = log_path_ + ".vok_mmap";
};

TEST_F(LogFileTest, LinesStayInTheBufferUntilFlushed) {
  LogFile log;
  // A buffer size of 0 selects the default, which the image check below pins at 65536 bytes.
  ASSERT_TRUE(log.Init(log_path_, 0, 0));
  log.Write("one\n");
  log.Write("two\n");
  EXPECT_EQ(ov_testing::FileContents(log_path_), "");
  const std::string image = ov_testing::FileContents(buffer_path_);
  ASSERT_EQ(image.size(), 65536u);
  // Offset 4 skips the count word; the two lines of 4 bytes each lie behind it with nothing in
  // between.
  EXPECT_EQ(image.substr(4, 8), "one\ntwo\n");
  log.Flush();
  EXPECT_EQ(ov_testing::FileContents(log_path_), "one\ntwo\n");
  log.Write("three\n");
  // Close hands over what is still staged, so the last line needs no Flush of its own.
  log.Close();
  EXPECT_EQ(ov_testing::FileContents(log_path_), "one\ntwo\nthree\n");
}

TEST_F(LogFileTest, ReplaysWhatACrashedRunLeftBetweenMarkers) {
  const std::string left(300, 'x');
  ASSERT_TRUE(ov_testing::WriteFile(buffer_path_, BufferImage(300, left, 65536)));
  LogFile log;
  ASSERT_TRUE(log.Init(log_path_, 0, 0));
  // The replay happens inside Init. Only a flush that succeeds clears the buffer, so the zeroed
  // image below also shows that the text was accepted.
  EXPECT_EQ(ov_testing::FileContents(log_path_), kBegin + left + kEnd);
  const std::string image = ov_testing::FileContents(buffer_path_);
  EXPECT_EQ(image, std::string(65536, '\0'));  // cleared
}

TEST_F(LogFileTest, ReplaysABufferOfAnotherSizeAndRecreatesIt) {
  // The stored count limits the replay to 5 of the 11 data bytes. As 100 differs from 4096, Open
  // takes the stale bytes out, empties the file and reserves it at the new size.
  ASSERT_TRUE(ov_testing::WriteFile(buffer_path_, BufferImage(5, "hello-extra", 100)));
  LogFile log;
  ASSERT_TRUE(log.Init(log_path_, 0, 4096));
  EXPECT_EQ(ov_testing::FileContents(log_path_), kBegin + "hello" + kEnd);
  EXPECT_EQ(ov_testing::FileContents(buffer_path_).size(), 4096u);
}

TEST_F(LogFileTest, DamagedCountWordStaysInsideTheBuffer) {
  // Same size, count far beyond the view.
  ASSERT_TRUE(ov_testing::WriteFile(buffer_path_, BufferImage(0x7fffffff, "abc", 64)));
  LogFile log;
  ASSERT_TRUE(log.Init(log_path_, 0, 64));
  const std::string replayed = ov_testing::FileContents(log_path_);
  // The count is clamped to 64 - 4 = 60, so the replay holds "abc" and 57 padding zeros.
  EXPECT_EQ(replayed.size(), kBegin.size() + 60 + kEnd.size());
  // Another size, count beyond the file.
  LogFile other;
  const std::string other_log = dir_.Child("other.log");
  // The file has 10 - 4 = 6 data bytes, which caps the stored count of 1000 at 6.
  ASSERT_TRUE(ov_testing::WriteFile(other_log + ".vok_mmap", BufferImage(1000, "abcdef", 10)));
  ASSERT_TRUE(other.Init(other_log, 0, 64));
  EXPECT_EQ(ov_testing::FileContents(other_log), kBegin + "abcdef" + kEnd);
}

TEST_F(LogFileTest, StaleTinyBufferFileDoesNotStopInit) {
  // Two bytes cannot hold a count word, so it reads as 0, and the available size of 2 - 4 = -2 is
  // raised to 0: nothing is replayed.
  ASSERT_TRUE(ov_testing::WriteFile(buffer_path_, "ab"));
  LogFile log;
  ASSERT_TRUE(log.Init(log_path_, 0, 64));
  EXPECT_EQ(ov_testing::FileContents(log_path_), "");
  EXPECT_EQ(ov_testing::FileContents(buffer_path_).size(), 64u);
}

TEST_F(LogFileTest, LineOfExactlyTheFreeSpaceDrainsWithTheBuffer) {
  LogFile log;
  ASSERT_TRUE(log.Init(log_path_, 0, 64));
  log.Write(std::string(10, 'a'));
  log.Write(std::string(49, 'b'));  // 10 + 49 + 4 = 63: fits
  EXPECT_EQ(ov_testing::FileContents(log_path_), "");
  log.Close();
  const std::string before = ov_testing::FileContents(log_path_);
  EXPECT_EQ(before, std::string(10, 'a') + std::string(49, 'b'));

  LogFile exact;
  const std::string exact_path = dir_.Child("exact.log");
  ASSERT_TRUE(exact.Init(exact_path, 0, 64));
  exact.Write(std::string(10, 'a'));
  // MappedLogBuffer::Append would still take these 50 bytes (64 - 4 - 10), so the stricter limit,
  // a total below the buffer size, is LogFile's own.
  exact.Write(std::string(50, 'c'));  // 10 + 50 + 4 = 64: does not fit
  // The staged bytes must reach the log ahead of the line that pushed them out, or the order of
  // lines would change.
  EXPECT_EQ(ov_testing::FileContents(exact_path), std::string(10, 'a') + std::string(50, 'c'));
  EXPECT_EQ(ov_testing::FileContents(exact_path + ".vok_mmap"), std::string(64, '\0'));
}

TEST_F(LogFileTest, CutsTheFileToItsNewerHalfAtTheMaximum) {
  std::string old_content;
  for (int i = 0; i < 1000; ++i) old_content += static_cast<char>('A' + i % 26);
  ASSERT_TRUE(ov_testing::WriteFile(log_path_, old_content));
  LogFile log;
  ASSERT_TRUE(log.Init(log_path_, 1024, 64));
  log.Write(std::string(100, 'z'));  // does not fit: drained, file reaches 1100 bytes
  const std::string after = ov_testing::FileContents(log_path_);
  // The 512 bytes dropped are half the maximum of 1024, not half the file: 1100 - 512 leaves 588.
  EXPECT_EQ(after, (old_content + std::string(100, 'z')).substr(512));
  log.WriteToFile("tail");  // 592 bytes: below the maximum, kept whole
  EXPECT_EQ(ov_testing::FileContents(log_path_), after + "tail");
}

TEST_F(LogFileTest, WritesNothingWithoutABuffer) {
  LogFile log;
  log.Write("lost\n");
  log.Flush();
  // Closing a log that was never initialised counts as success.
  EXPECT_TRUE(log.Close());
  EXPECT_EQ(ov_testing::FileContents(log_path_), "");
  LogFile unopenable;
  // Init does not create missing parent folders; it returns false, and a later Write must simply
  // do no harm.
  EXPECT_FALSE(unopenable.Init(dir_.Child("missing/dir/app.log"), 0, 0));
  unopenable.Write("lost\n");
}

// Against a hostile or failing file system: full disk, a buffer file truncated by another
// program, links and special files in the places of the log's files.
using LogFileFaultsTest = LogFileTest;

// The steps run in a forked child (the default death-test style, so the child sees the same
// folders): a SIGBUS there fails the test instead of ending the suite.
TEST_F(LogFileFaultsTest, FullDiskWritesUnbufferedWithoutASignal) {
  ov_testing::SmallTmpfs disk(200 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  const std::string log_path = disk.Child("app.log");
  // Exit code 2 means the setup failed, 3 that Init claimed a buffer on a full disk, 0 the
  // expected course. std::_Exit skips destructors, so the child closes the log itself and leaves
  // the fixture's objects to the parent.
  EXPECT_EXIT(
      {
        if (!disk.FillLeaving(0)) std::_Exit(2);
        LogFile log;
        const bool buffered = log.Init(log_path, 0, 0);
        log.Write("lost while full\n");
        ::unlink(disk.Child("filler").c_str());
        log.Write("kept\n");
        log.Close();
        std::_Exit(buffered ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  // Init returned false, yet the log path stays in use: once the filler is gone, lines go straight
  // to the file.
  EXPECT_EQ(ov_testing::FileContents(log_path), "kept\n");
}

TEST_F(LogFileFaultsTest, BufferFileTruncatedByAnotherProgramFallsBackWithoutASignal) {
  EXPECT_EXIT(
      {
        LogFile log;
        if (!log.Init(log_path_, 0, 0)) std::_Exit(2);
        log.Write("staged\n");
        if (::truncate(buffer_path_.c_str(), 0) != 0) std::_Exit(2);
        log.Write("after the cut\n");
        log.Write("and on\n");
        log.Close();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The staged line went with the cut. The next append finds the file shorter than 65536 bytes and
  // breaks the buffer, so the later lines are written directly.
  EXPECT_EQ(ov_testing::FileContents(log_path_), "after the cut\nand on\n");
}

// Each link or special file sits where one of the log's files belongs; its target must stay as
// it was and the log must neither hang nor take a signal.
TEST_F(LogFileFaultsTest, LinksAndSpecialFilesInItsPlacesAreNotFollowed) {
  enum class Place { kBuffer, kLog };
  enum class Kind { kLinkToFile, kDanglingLink, kFifo };
  struct Case {
    const char* name;
    Place place;
    Kind kind;
  };
  const Case cases[] = {
      {"buffer linked to a file", Place::kBuffer, Kind::kLinkToFile},
      {"buffer as a dangling link", Place::kBuffer, Kind::kDanglingLink},
      {"buffer as a FIFO", Place::kBuffer, Kind::kFifo},
      {"log linked to a file", Place::kLog, Kind::kLinkToFile},
      {"log as a dangling link", Place::kLog, Kind::kDanglingLink},
      {"log as a FIFO", Place::kLog, Kind::kFifo},
  };
  // The target is itself a valid default-size buffer with 300 staged bytes. Following the link
  // would replay them into the log or zero the target, and the checks below would notice either.
  const std::string secret = BufferImage(300, std::string(300, 's'), 65536);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no link, FIFO or log of the previous one remains.
    ov_testing::TempDir dir;
    const std::string log_path = dir.Child("app.log");
    const std::string place = c.place == Place::kBuffer ? log_path + ".vok_mmap" : log_path;
    const std::string target = dir.Child("target");
    if (c.kind == Kind::kFifo) {
      ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
    } else {
      if (c.kind == Kind::kLinkToFile) {
        ASSERT_TRUE(ov_testing::WriteFile(target, secret));
      }
      ASSERT_EQ(::symlink(target.c_str(), place.c_str()), 0);
    }
    EXPECT_EXIT(
        {
          LogFile log;
          log.Init(log_path, 0, 0);
          log.Write("line\n");
          log.Flush();
          log.Close();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    struct stat info;
    if (c.kind == Kind::kLinkToFile) {
      EXPECT_EQ(ov_testing::FileContents(target), secret);
    } else if (c.kind == Kind::kDanglingLink) {
      // A dangling link followed by a creating open would bring its target into being.
      EXPECT_NE(::lstat(target.c_str(), &info), 0);
    }
    // lstat looks at the place itself: the link or FIFO must still be there, not replaced by a
    // regular file.
    ASSERT_EQ(::lstat(place.c_str(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));
    // With only the buffer's place taken, the line must still arrive unbuffered.
    if (c.place == Place::kBuffer) {
      EXPECT_EQ(ov_testing::FileContents(log_path), "line\n");
    }
  }
}

}  // namespace
}  // namespace obase

namespace obase {
namespace {

class LogFileWriteFailureTest : public ::testing::Test {
 protected:
  ov_testing::TempDir dir_;
};

TEST_F(LogFileWriteFailureTest, UnwritableLogKeepsTheStagedTextAndReportsFailure) {
  const std::string log_path = dir_.Child("blocked.log");
  LogFile log;
  ASSERT_TRUE(log.Init(log_path, 0, 64));
  // Uses 30 + 4 of the 64 bytes, so it stays staged and the log file does not exist yet, which
  // lets mkdir take its path.
  log.Write(std::string(30, 'a'));
  // A folder in the log file's place: appending fails.
  ASSERT_EQ(::mkdir(log_path.c_str(), 0700), 0);
  EXPECT_FALSE(log.WriteToFile("x"));
  log.Flush();
  std::string image;
  ov_testing::ReadFile(log_path + ".vok_mmap", &image);
  ASSERT_EQ(image.size(), 64u);
  int32_t used = 0;
  std::memcpy(&used, image.data(), sizeof(used));
  // The failed flush must leave both the count word and the bytes as they were.
  EXPECT_EQ(used, 30);
  EXPECT_EQ(image.substr(4, 30), std::string(30, 'a'));
  // A full buffer whose drain fails keeps the staged lines; the new line is lost.
  log.Write(std::string(40, 'b'));
  // Emptied so that a failed read cannot pass on the earlier bytes. The 40 new bytes had no room,
  // as 34 + 40 exceeds 64.
  image.clear();
  ov_testing::ReadFile(log_path + ".vok_mmap", &image);
  EXPECT_EQ(image.substr(4, 30), std::string(30, 'a'));
  // Once the file can be written again, the staged text reaches it.
  ASSERT_EQ(::rmdir(log_path.c_str()), 0);
  log.Flush();
  std::string written;
  ov_testing::ReadFile(log_path, &written);
  // Only the staged text arrives; the rejected line was never added to the buffer.
  EXPECT_EQ(written, std::string(30, 'a'));
}

}  // namespace
}  // namespace obase
