/*
 * Writes records through Log_Impl into a temporary directory and compares the resulting files byte
 * for byte. A fixed stamp source replaces the clock and the process and thread ids, so whole lines
 * can be spelled out in the expectations. The LogTest fixture sets directory, prefix, fixed file
 * name and level before each test, and LineWith narrows that to one record under a chosen set of
 * flags. The process-wide instance behind LogWriter gets the same setup by hand in its own test.
 * The trimming tests call LimitFileSize directly on files they made themselves, with the size that
 * triggers a trim and the size to keep.
 */
#include "setup_base/log/log.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "setup_base/strings/utf_string_conversions.h"
#include "testing/temp_dir.h"

namespace obase {
namespace {

// The UTF-8 byte order mark takes three bytes, which is why the tests cut it off with substr(3).
const char kBom[] = "\xEF\xBB\xBF";
// The separators are backslashes and the expected header says just setup.cpp. The LogWriter test
// does the same with forward slashes, so both kinds must end a directory name.
const char kSource[] = "C:\\src\\setup\\setup.cpp";

// Month, day, hour, minute and second have one digit and the milliseconds two, so the expected
// lines also prove the zero padding: 3 becomes 03 and 42 becomes 042.
LogStamp FixedStamp() {
  LogStamp stamp;
  stamp.year = 2024;
  stamp.month = 3;
  stamp.day = 5;
  stamp.hour = 9;
  stamp.minute = 7;
  stamp.second = 1;
  stamp.millisecond = 42;
  stamp.process_id = 1200;
  stamp.thread_id = 3400;
  return stamp;
}

// stat follows links, so a link whose target is missing counts as not existing. Where the link
// itself matters, the tests use lstat.
bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.SetStampSourceForTesting(FixedStamp);
    // The slash at the end is needed: what follows the last separator is cut off, as
    // DirectoryWithoutTrailingSeparatorLosesLastComponent shows.
    log_.SetLogDir(UTF8ToUTF16(temp_.path() + "/").value().c_str());
    log_.SetFilePrefix(u"vokinst_log");
    // Without this flag the name starts with the stamp's date and LogFile() would point at
    // nothing.
    log_.AddFlags(kLogFixedFileName);
    log_.SetLevel(LV_APP);
  }

  std::string LogFile() const { return temp_.Child("vokinst_log.txt"); }

  // The line written for one record with the given flags.
  std::string LineWith(uint32_t flags, uint32_t level = LV_APP, const char* file = kSource) {
    // Clears the flags left by the previous call, so a table of cases can run on one log_. The
    // descriptor bit is left out of the mask because it is not switched through the flag calls.
    log_.RemoveFlags(0xFFFFFFFF & ~kLogDescriptorMode);
    // The fixed name was cleared with the rest and has to come back, or the record would land in a
    // dated file.
    log_.AddFlags(flags | kLogFixedFileName);
    ::unlink(LogFile().c_str());
    // Set after the unlink, which may change errno itself, and directly before the write that
    // prints it.
    errno = ENOENT;  // what the error flags print
    log_.WriteV(level, file, 57, "%s", "abc");
    const std::string contents = ov_testing::FileContents(LogFile());
    // The marker text makes a file without the byte order mark fail the comparison visibly,
    // instead of losing its first three characters.
    return contents.rfind(kBom, 0) == 0 ? contents.substr(3) : "(no mark) " + contents;
  }

  // Members are destroyed in reverse order, so log_ goes before the directory it writes to.
  ov_testing::TempDir temp_;
  Log_Impl log_;
};

TEST_F(LogTest, DefaultLineIsExact) {
  log_.WriteV(LV_APP, kSource, 57, "%s", "abc");
  EXPECT_EQ(ov_testing::FileContents(LogFile()),
            std::string(kBom) + "[2024-03-05 09:07:01 1200/3400 setup.cpp:57 LV_APP] abc\r\n");
}

TEST_F(LogTest, HeaderTable) {
  // The rows show how the header is put together. The opening bracket and the ids 1200/3400 appear
  // with a date or a time, so 0x018 alone starts with a space and the file name. Bit 0x004 adds
  // ":042" to the time. Bit 0x020 adds the error number in braces and 0x040 its text, and that
  // block ends its own line before the message begins.
  struct Case {
    uint32_t flags;
    std::string line;
  } cases[] = {
      {kLogDefaultFlags, "[2024-03-05 09:07:01 1200/3400 setup.cpp:57 LV_APP] abc\r\n"},
      {0x004 | 0x001 | 0x002 | 0x018,
       "[2024-03-05 09:07:01:042 1200/3400 setup.cpp:57 LV_APP] abc\r\n"},
      {0x018, " setup.cpp:57 LV_APP] abc\r\n"},
      {0x001, "[2024-03-05 1200/3400 LV_APP] abc\r\n"},
      {0x002, "[09:07:01 1200/3400 LV_APP] abc\r\n"},
      {0x000, " LV_APP] abc\r\n"},
      {0x01B | 0x020, "[2024-03-05 09:07:01 1200/3400 setup.cpp:57 LV_APP]  {2}\r\nabc\r\n"},
      {0x01B | 0x040 | 0x020,
       "[2024-03-05 09:07:01 1200/3400 setup.cpp:57 LV_APP]  {2:No such file or "
       "directory}\r\nabc\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineWith(c.flags), c.line) << "flags " << c.flags;
  }
}

TEST_F(LogTest, LevelNamesAndUnknownLevel) {
  // The fixture's LV_APP would drop the LV_PRO record, so the level is raised above all three used
  // here.
  log_.SetLevel(100);
  EXPECT_EQ(LineWith(0, LV_KER), " LV_KER] abc\r\n");
  EXPECT_EQ(LineWith(0, LV_PRO), " LV_PRO] abc\r\n");
  // A level without a name of its own is still written, under the name NONE.
  EXPECT_EQ(LineWith(0, 7), " NONE] abc\r\n");
}

TEST_F(LogTest, NullSourceFileGivesNoHeader) {
  // A null file name drops the whole header, even with flags that ask for date and time. Later
  // tests pass nullptr to compare the message alone.
  EXPECT_EQ(LineWith(kLogDefaultFlags, LV_APP, nullptr), "abc\r\n");
}

TEST_F(LogTest, HigherLevelWritesNothing) {
  // LV_PRO lies above the fixture's LV_APP. A dropped record must not even create the file.
  log_.WriteV(LV_PRO, kSource, 1, "dropped");
  EXPECT_FALSE(Exists(LogFile()));
  Log_Impl fresh;  // level 0 until raised
  fresh.SetLogDir(UTF8ToUTF16(temp_.path() + "/").value().c_str());
  // No stamp source is set on this log, so the fixed name is what keeps its file name predictable.
  fresh.AddFlags(kLogFixedFileName);
  fresh.SetFilePrefix(u"fresh");
  fresh.WriteV(LV_ASS, kSource, 1, "dropped");
  EXPECT_FALSE(Exists(temp_.Child("fresh.txt")));
  fresh.WriteV(LV_KER, kSource, 1, "kept");
  EXPECT_TRUE(Exists(temp_.Child("fresh.txt")));
}

TEST_F(LogTest, ByteOrderMarkOnlyOnNewFile) {
  log_.WriteV(LV_APP, nullptr, 0, "one");
  log_.WriteV(LV_APP, nullptr, 0, "two");
  EXPECT_EQ(ov_testing::FileContents(LogFile()), std::string(kBom) + "one\r\ntwo\r\n");
  // Replaces the log with a file that has text but no mark. The next record must be appended as it
  // is, since a mark at that point would sit in the middle of the text.
  ASSERT_TRUE(ov_testing::WriteFile(LogFile(), "existing\r\n"));
  log_.WriteV(LV_APP, nullptr, 0, "three");
  EXPECT_EQ(ov_testing::FileContents(LogFile()), "existing\r\nthree\r\n");
}

TEST_F(LogTest, OneFilePerDayWithoutFixedName) {
  log_.RemoveFlags(kLogFixedFileName);
  log_.SetFilePrefix(u"app");
  log_.WriteV(LV_APP, nullptr, 0, "x");
  // The date comes from the stamp of the record: 2024, 3 and 5 give 20240305, followed by an
  // underscore and the prefix.
  EXPECT_TRUE(Exists(temp_.Child("20240305_app.txt")));
  std::u16string name;
  ASSERT_TRUE(log_.BuildFileName(FixedStamp(), &name));
  EXPECT_EQ(UTF16ToUTF8(name), temp_.Child("20240305_app.txt"));
}

TEST_F(LogTest, DirectoryWithoutTrailingSeparatorLosesLastComponent) {
  // Cut back to the last separator, this leaves the temporary directory itself, so the record
  // lands in the usual LogFile() and not under "logs".
  log_.SetLogDir(UTF8ToUTF16(temp_.path() + "/logs").value().c_str());
  log_.WriteV(LV_APP, nullptr, 0, "x");
  EXPECT_TRUE(Exists(LogFile()));
  // With no separator at all nothing remains as a directory, and building a name must fail.
  log_.SetLogDir(u"nodir");
  std::u16string name;
  EXPECT_FALSE(log_.BuildFileName(FixedStamp(), &name));
}

TEST_F(LogTest, WideMessageIsWrittenAsUtf8) {
  // U+00E9 becomes the two bytes C3 A9 in the file. The array has to outlive the WriteW call,
  // which receives it as a pointer with a count of 2.
  const FormatArg args[] = {FormatArg(u"\u00E9t\u00E9"), FormatArg(3)};
  log_.WriteW(LV_APP, nullptr, 0, u"%s %d", FormatArgs{args, 2});
  EXPECT_EQ(ov_testing::FileContents(LogFile()), std::string(kBom) + "\xC3\xA9t\xC3\xA9 3\r\n");
}

TEST_F(LogTest, DescriptorMode) {
  const std::string path = temp_.Child("fd.log");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Any negative descriptor should read back as -1; -5 shows that the value is not simply stored.
  log_.SetLogDescriptor(-5);
  EXPECT_EQ(log_.GetLogDescriptor(), -1);
  log_.SetLogDescriptor(fd);
  EXPECT_EQ(log_.GetLogDescriptor(), fd);
  // A descriptor and a directory exclude each other: setting one clears the other, here and again
  // in the opposite direction below.
  EXPECT_EQ(log_.GetLogDir(), nullptr);
  log_.RemoveFlags(kLogDescriptorMode);  // ignored
  log_.WriteV(LV_APP, nullptr, 0, "to fd");
  // Output to a descriptor gets no byte order mark, unlike a new log file.
  EXPECT_EQ(ov_testing::FileContents(path), "to fd\r\n");
  log_.SetLogDir(UTF8ToUTF16(temp_.path() + "/").value().c_str());
  EXPECT_EQ(log_.GetLogDescriptor(), -1);
  ASSERT_NE(log_.GetLogDir(), nullptr);
  ::close(fd);
}

TEST_F(LogTest, AddFlagsWithDescriptorBitDoesNothing) {
  // One descriptor bit makes the whole call void. The millisecond flag beside it is lost too, so
  // the line below shows 09:07:01 without ":042".
  log_.AddFlags(kLogDescriptorMode | kLogTimestampMs);
  EXPECT_EQ(log_.GetLogDescriptor(), -1);
  log_.WriteV(LV_APP, kSource, 57, "abc");
  EXPECT_EQ(ov_testing::FileContents(LogFile()),
            std::string(kBom) + "[2024-03-05 09:07:01 1200/3400 setup.cpp:57 LV_APP] abc\r\n");
  EXPECT_STREQ(log_.GetVersion(), "OLOGv1.0");
}

TEST_F(LogTest, DebuggerCopyGoesToStderr) {
  log_.AddFlags(kLogDebugger);
  ::testing::internal::CaptureStderr();
  log_.WriteV(LV_APP, nullptr, 0, "seen");
  // The copy carries the same text and line end as the file, but no byte order mark.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "seen\r\n");
}

TEST_F(LogTest, LinesOfThreadsNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads already run.
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) {
        // Each line is the thread's digit, a colon and 300 copies of that thread's letter, so
        // thread 2 writes "2:" and then 300 times "c". A mix of two threads shows up as a wrong
        // length or a wrong letter.
        log_.WriteV(LV_APP, nullptr, 0, "%d:%s", t, std::string(300, 'a' + t).c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::string contents = ov_testing::FileContents(LogFile());
  ASSERT_EQ(contents.rfind(kBom, 0), 0u);
  contents = contents.substr(3);
  int lines = 0;
  for (size_t start = 0; start < contents.size();) {
    const size_t end = contents.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = contents.substr(start, end - start);
    // Two characters of prefix and 300 letters. A second byte order mark, written by a thread that
    // also took the file for new, would make a line longer and fail here.
    ASSERT_EQ(line.size(), 302u);
    EXPECT_EQ(line.substr(2), std::string(300, 'a' + (line[0] - '0')));
    start = end + 2;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

TEST_F(LogTest, WritingKeepsErrno) {
  // Callers may log between a failed call and their look at errno, so a write has to leave the
  // value as it found it.
  errno = EACCES;
  log_.WriteV(LV_APP, kSource, 1, "x");
  EXPECT_EQ(errno, EACCES);
}

TEST(LogWriter, PrintsThroughTheProcessLog) {
  ov_testing::TempDir temp;
  Log_Impl* log = Log_Impl::GetInstance();
  ASSERT_EQ(log, Log_Impl::GetInstance());
  log->SetStampSourceForTesting(FixedStamp);
  log->SetLogDir(UTF8ToUTF16(temp.path() + "/").value().c_str());
  log->SetFilePrefix(u"vokinst_log");
  log->AddFlags(kLogFixedFileName);
  log->SetLevel(LV_APP);
  // The fields are level, line and file, in that order, as the expected "main.cc:12 LV_APP" shows.
  const LogWriter writer{LV_APP, 12, "/src/setup/main.cc"};
  writer.PrintA("narrow %d", 1);
  writer.PrintW(u"wide %s", u"\u00E9");
  const LogWriter dropped{LV_PRO, 13, "/src/setup/main.cc"};
  dropped.PrintA("dropped");
  EXPECT_EQ(ov_testing::FileContents(temp.Child("vokinst_log.txt")),
            std::string(kBom) + "[2024-03-05 09:07:01 1200/3400 main.cc:12 LV_APP] narrow 1\r\n" +
                "[2024-03-05 09:07:01 1200/3400 main.cc:12 LV_APP] wide \xC3\xA9\r\n");
  // The instance outlives this test, so the fixed stamp is taken out again.
  log->SetStampSourceForTesting(nullptr);
}

class LimitFileSizeTest : public ::testing::Test {
 protected:
  // The letters repeat every 26 bytes (a, h, o, v, c and so on). 1048576 leaves 22 when divided by
  // 26, so the tail starts on another letter than the head, and keeping the wrong half cannot
  // pass.
  std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7) % 26);
    return data;
  }
  ov_testing::TempDir temp_;
  Log_Impl log_;
};

TEST_F(LimitFileSizeTest, KeepsExactlyTheTailAtTheLimit) {
  const std::string path = temp_.Child("log.txt");
  // Exactly the limit: reaching it is enough for a trim. One byte less, in the next test, leaves
  // the file alone.
  const std::string data = Pattern(2097152);
  ASSERT_TRUE(ov_testing::WriteFile(path, data));
  log_.LimitFileSize(2097152, 1048576, UTF8ToUTF16(path).value());
  EXPECT_EQ(ov_testing::FileContents(path), data.substr(data.size() - 1048576));
  EXPECT_FALSE(Exists(path + ".old"));
}

TEST_F(LimitFileSizeTest, BelowTheLimitChangesNothing) {
  const std::string path = temp_.Child("log.txt");
  const std::string data = Pattern(2097151);
  ASSERT_TRUE(ov_testing::WriteFile(path, data));
  log_.LimitFileSize(2097152, 1048576, UTF8ToUTF16(path).value());
  EXPECT_EQ(ov_testing::FileContents(path), data);
  EXPECT_FALSE(Exists(path + ".old"));
}

TEST_F(LimitFileSizeTest, KeepUsesLow32BitsAndMissingFileIsCreated) {
  const std::string path = temp_.Child("log.txt");
  ASSERT_TRUE(ov_testing::WriteFile(path, "0123456789"));
  // The low 32 bits of this number are 4, so "6789" remains. Taken in full it would exceed the ten
  // bytes, and nothing would be cut.
  log_.LimitFileSize(10, (uint64_t{1} << 32) | 4, UTF8ToUTF16(path).value());
  EXPECT_EQ(ov_testing::FileContents(path), "6789");
  const std::string missing = temp_.Child("missing.txt");
  log_.LimitFileSize(10, 4, UTF8ToUTF16(missing).value());
  EXPECT_TRUE(Exists(missing));
  EXPECT_EQ(ov_testing::FileContents(missing), "");
}

TEST_F(LimitFileSizeTest, KeepLargerThanFileChangesNothing) {
  const std::string path = temp_.Child("log.txt");
  ASSERT_TRUE(ov_testing::WriteFile(path, "0123456789"));
  // The file is over the limit of 5, but 20 bytes to keep are more than its 10, so there is
  // nothing to cut.
  log_.LimitFileSize(5, 20, UTF8ToUTF16(path).value());
  EXPECT_EQ(ov_testing::FileContents(path), "0123456789");
}

TEST_F(LimitFileSizeTest, UnwritableOldCopyLeavesTheLogWhole) {
  const std::string path = temp_.Child("log.txt");
  ASSERT_TRUE(ov_testing::WriteFile(path, "0123456789"));
  ASSERT_EQ(::mkdir((path + ".old").c_str(), 0755), 0);  // a folder where the copy would go
  // A trim that went through would leave "6789". When the copy cannot be made, the log must not be
  // shortened.
  log_.LimitFileSize(5, 4, UTF8ToUTF16(path).value());
  EXPECT_EQ(ov_testing::FileContents(path), "0123456789");
}

// Whoever may place a link under either name of the log would have the trim and the records
// read, rewrite or append to the file it leads to: neither is followed, and that file stays as
// it was.
TEST_F(LimitFileSizeTest, NeitherNameIsFollowedWhenItIsALink) {
  const std::string tail = Pattern(2097152).substr(1048576);
  const struct {
    const char* name;
    const char* linked;     // the name that is a link to the other file
    bool log_is_big;        // the log is a real file that reaches the limit
    std::string log_after;  // the log's content afterwards; "link" when it is still the link
  } cases[] = {
      {"the copy", "log.txt.old", true, tail},
      {"the log", "log.txt", false, "link"},
      {"a link to a missing file in place of the log", "log.txt", false, "link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ov_testing::TempDir temp;
    const std::string path = temp.Child("log.txt");
    const std::string other = temp.Child("other.txt");
    // Ten bytes over the limit, so a trim that followed the link would visibly shorten this file.
    const std::string other_content = Pattern(2097152 + 10);
    // The word "missing" in the case name selects the variant without a target, so renaming a case
    // can change what it tests.
    const bool dangling = std::string(c.name).find("missing") != std::string::npos;
    if (!dangling) {
      ASSERT_TRUE(ov_testing::WriteFile(other, other_content));
    }
    ASSERT_EQ(::symlink(other.c_str(), temp.Child(c.linked).c_str()), 0);
    if (c.log_is_big) {
      ASSERT_TRUE(ov_testing::WriteFile(path, Pattern(2097152)));
    }

    Log_Impl log;
    log.LimitFileSize(2097152, 1048576, UTF8ToUTF16(path).value());
    log.SetLogDir(UTF8ToUTF16(temp.path() + "/").value().c_str());
    log.SetFilePrefix(u"log");
    log.AddFlags(kLogFixedFileName);
    log.SetLevel(LV_APP);
    log.WriteV(LV_APP, kSource, 1, "%s", "a record");

    if (dangling) {
      EXPECT_FALSE(Exists(other)) << "made through the link";
    } else {
      EXPECT_EQ(ov_testing::FileContents(other), other_content);
    }
    // lstat looks at the name itself; stat would report on the file behind the link.
    struct stat info;
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    if (c.log_after == "link") {
      EXPECT_TRUE(S_ISLNK(info.st_mode));
    } else {
      EXPECT_TRUE(S_ISREG(info.st_mode));
      const std::string log_text = ov_testing::FileContents(path);
      // The record is appended after the trimmed tail, so just the beginning is compared. Its
      // header holds the real time here, which is why the next check searches for the end of the
      // line alone.
      EXPECT_EQ(log_text.substr(0, c.log_after.size()), c.log_after);
      EXPECT_NE(log_text.find("LV_APP] a record\r\n"), std::string::npos);
      // The target still exists, so stat would succeed through a link left in place. A false
      // result means that the link itself is gone.
      EXPECT_FALSE(Exists(path + ".old"));
    }
  }
}

}  // namespace
}  // namespace obase
