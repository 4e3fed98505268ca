#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "alog/alog_assert.h"
#include "alog/alog_stream.h"
#include "alogger_appender.h"
#include "line_format.h"
#include "test_support.h"
#include "testing/long_path.h"
#include "testing/small_tmpfs.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"
#include "thread_value_registry.h"

namespace {

using alog_test::DayFile;
using alog_test::FakeClock;
using alog_test::LocalNoon;
using ov_testing::FileContents;

constexpr size_t kAreaSize = 153600;

using ov_testing::WaitUntil;

ALogRecordInfo MakeRecord(int level, int64_t sec, int64_t tid = 77) {
  ALogRecordInfo r;
  r.level = level;
  r.tag = "appender_test.cc";
  r.module = "convena";
  r.line = 10;
  r.time_sec = sec;
  r.time_usec = 5000;
  r.tid = tid;
  return r;
}

std::string Formatted(const ALogRecordInfo& r, const char* text) {
  char line[16384] = {0};
  PtrBuffer out(line, 0, sizeof(line));
  alog_format_line(&r, text, &out);
  return std::string(line, out.Length());
}

class AppenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alog_test::ResetLogWriter();
    folder_ = dir_.Child("logs");
    now_ = LocalNoon(2026, 12, 14);
    clock_ = std::make_unique<FakeClock>(now_, 5000000);
  }
  void TearDown() override {
    alog_appender_close();
    clock_.reset();
    alog_test::ResetLogWriter();
  }
  std::string Today() const { return DayFile(folder_, "convena", now_); }
  std::string Staging() const { return folder_ + "/convena.mmap3"; }
  std::shared_ptr<AloggerAppender> Open(int level = 0) {
    EXPECT_EQ(alog_appender_open(level, folder_.c_str(), "convena"), 0);
    std::shared_ptr<AloggerAppender> appender = alog_appender_get();
    // Past the writer's first pass, text reaches the file only when a test makes it.
    EXPECT_TRUE(WaitUntil([&] { return appender && appender->IsWriterWaitingForTesting(); }));
    return appender;
  }

  ov_testing::TempDir dir_;
  std::string folder_;
  int64_t now_ = 0;
  std::unique_ptr<FakeClock> clock_;
};

TEST_F(AppenderTest, OpeningLineThenLinesThenClosingLineLast) {
  std::shared_ptr<AloggerAppender> appender = Open();
  ASSERT_NE(appender, nullptr);
  const ALogRecordInfo r = MakeRecord(2, now_);
  appender->Write(&r, "first");
  appender->Write(&r, "second\n");
  EXPECT_EQ(alog_appender_close(), 0);

  const std::string text = FileContents(Today());
  EXPECT_TRUE(alog_test::StartsWith(text, "\nALog GitCommitHash-")) << text;
  const std::vector<std::string> lines = alog_test::SplitLines(text);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(R"(ALog GitCommitHash-[0-9a-f]{8}, Path-.+, BuildTime-.+ )")))
      << lines[1];
  EXPECT_EQ(lines[2] + "\n", Formatted(r, "first"));
  EXPECT_EQ(lines[3] + "\n", Formatted(r, "second\n"));
  ASSERT_EQ(lines.size(), 5u);
  const std::string pid = std::to_string(getpid());
  EXPECT_TRUE(std::regex_match(
      lines[4], std::regex(R"(\${10}[A-Z][a-z]{2} [ 0-9]\d \d{4}\${3}\d\d:\d\d:\d\d\${10}\[)" +
                           pid + R"(,\d+\]\[2026-12-14 [+-]\d{4} 12:00:00\])")))
      << lines[4];
  EXPECT_EQ(text.back(), '\n');

  // A clean close leaves a staging file of zeros.
  const std::string staging = FileContents(Staging());
  ASSERT_EQ(staging.size(), kAreaSize);
  EXPECT_EQ(staging, std::string(kAreaSize, '\0'));
}

TEST_F(AppenderTest, OpenWhileOpenCloseTwiceFlushAfterClose) {
  Open();
  EXPECT_EQ(alog_appender_open(0, folder_.c_str(), "convena"), -1);
  EXPECT_EQ(alog_appender_flush(), 0);
  EXPECT_EQ(alog_appender_close(), 0);
  const std::string after_first = FileContents(Today());
  EXPECT_EQ(alog_appender_close(), 0);
  EXPECT_EQ(alog_appender_flush(), -1);
  EXPECT_EQ(alog_appender_get(), nullptr);
  EXPECT_EQ(FileContents(Today()), after_first);
}

TEST_F(AppenderTest, WritesAfterCloseAreIgnored) {
  std::shared_ptr<AloggerAppender> appender = Open();
  alog_appender_close();
  const std::string closed = FileContents(Today());
  const ALogRecordInfo r = MakeRecord(5, now_);
  appender->Write(&r, "late");  // held, the closed appender stays allocated
  EXPECT_EQ(alog_write_record(const_cast<ALogRecordInfo*>(&r), "late too"), 0);
  EXPECT_EQ(FileContents(Today()), closed);
}

// The last holder deletes the closed appender, whoever it is: nothing is kept per opening.
TEST_F(AppenderTest, TheLastHolderDeletesTheClosedAppender) {
  std::weak_ptr<AloggerAppender> unheld = Open();
  alog_appender_close();
  EXPECT_TRUE(unheld.expired());

  std::shared_ptr<AloggerAppender> held = Open();
  const std::weak_ptr<AloggerAppender> watched = held;
  alog_appender_close();
  EXPECT_FALSE(watched.expired());
  held.reset();
  EXPECT_TRUE(watched.expired());
}

void CloseInsideWrite() {
  alog_set_inside_write_for_testing(nullptr);
  alog_appender_close();
}

// A close on the thread of a write under way (a line whose writing lets the log go) leaves the
// write inside a closed appender, which it deletes as it returns (an address sanitizer sees a
// write into a deleted one).
TEST_F(AppenderTest, ACloseInsideAWriteOnItsOwnThreadEndsOnceTheWriteReturned) {
  Open();
  alog_set_inside_write_for_testing(&CloseInsideWrite);
  // On a thread of its own, which ends with whatever notice the nested closing line left.
  std::thread([] {
    const ALogRecordInfo r = MakeRecord(2, 0);
    EXPECT_EQ(alog_write_record(const_cast<ALogRecordInfo*>(&r), "lets the log go"), 0);
  }).join();
  alog_set_inside_write_for_testing(nullptr);
  EXPECT_EQ(alog_appender_get(), nullptr);
  EXPECT_EQ(FileContents(Staging()), std::string(kAreaSize, '\0'));
}

// A wake-up that arrives while the writer is busy is not remembered, so these tests keep adding
// lines (each of which wakes the writer) until the writer has run.
TEST_F(AppenderTest, FatalLineWakesWriterWithLittleStaged) {
  std::shared_ptr<AloggerAppender> appender = Open();
  const ALogRecordInfo info = MakeRecord(2, now_);
  appender->Write(&info, "quiet line");
  const ALogRecordInfo fatal = MakeRecord(5, now_);
  int written = 0;
  EXPECT_TRUE(WaitUntil([&] {
    appender->Write(&fatal, "fatal line");
    ++written;
    return FileContents(Today()).find("fatal line") != std::string::npos;
  }));
  const std::string text = FileContents(Today());
  EXPECT_LT(text.find("quiet line"), text.find("fatal line"));
  EXPECT_LT(written * 100, 51200);
}

TEST_F(AppenderTest, InfoLinesWakeWriterOnlyPastThreshold) {
  std::shared_ptr<AloggerAppender> appender = Open();
  const ALogRecordInfo info = MakeRecord(2, now_);
  const std::string text(1000, 'b');
  for (int i = 0; i < 45; ++i) appender->Write(&info, text.c_str());  // < 51200 bytes staged
  // Nothing woke the writer: the staged lines are still in the area.
  EXPECT_EQ(FileContents(Today()).find("bbbb"), std::string::npos);
  EXPECT_TRUE(WaitUntil([&] {
    appender->Write(&info, text.c_str());
    return FileContents(Today()).size() > 51200;
  }));
}

TEST_F(AppenderTest, LineDateIsTheDateOfWriting) {
  std::shared_ptr<AloggerAppender> appender = Open();
  const ALogRecordInfo r = MakeRecord(2, now_);
  appender->Write(&r, "staged before midnight");
  const int64_t tomorrow = LocalNoon(2026, 12, 15);
  clock_->Set(tomorrow, 5000000 + 86400000);
  alog_appender_flush();
  EXPECT_EQ(FileContents(Today()).find("staged before midnight"), std::string::npos);
  EXPECT_NE(FileContents(DayFile(folder_, "convena", tomorrow)).find("staged before midnight"),
            std::string::npos);
}

// The day's file stays open between batches, but one that another program renamed or deleted
// (a log rotation) is not written any more: the next batch goes to a new file at the day's name.
TEST_F(AppenderTest, DayFileRenamedOrDeletedIsOpenedAnew) {
  std::shared_ptr<AloggerAppender> appender = Open();
  const ALogRecordInfo r = MakeRecord(2, now_);
  appender->Write(&r, "first batch");
  alog_appender_flush();
  const std::string rotated = folder_ + "/rotated.txt";
  ASSERT_EQ(rename(Today().c_str(), rotated.c_str()), 0);
  appender->Write(&r, "second batch");
  alog_appender_flush();
  ASSERT_EQ(unlink(Today().c_str()), 0);
  appender->Write(&r, "third batch");
  alog_appender_flush();
  const std::string old = FileContents(rotated);
  ASSERT_NE(old.find("first batch"), std::string::npos);
  EXPECT_EQ(old.find("batch", old.find("first batch") + 11), std::string::npos) << old;
  const std::string today = FileContents(Today());
  EXPECT_TRUE(alog_test::StartsWith(today, Formatted(r, "third batch"))) << today;
}

TEST_F(AppenderTest, ClockSetBackKeepsTheLastFile) {
  std::shared_ptr<AloggerAppender> appender = Open();
  const int64_t yesterday = LocalNoon(2026, 12, 13);
  clock_->Set(yesterday, 5000000 + 1000);
  const ALogRecordInfo r = MakeRecord(2, yesterday);
  appender->Write(&r, "after setting the clock back");
  alog_appender_flush();
  EXPECT_FALSE(alog_test::FileExists(DayFile(folder_, "convena", yesterday)));
  EXPECT_NE(FileContents(Today()).find("after setting the clock back"), std::string::npos);
}

TEST_F(AppenderTest, ClockJumpIsNoted) {
  std::shared_ptr<AloggerAppender> appender = Open();  // the opening line is the last opening
  const std::string before = FileContents(Today());
  clock_->Advance(3600, 60000);
  const ALogRecordInfo r = MakeRecord(2, now_ + 3600);
  appender->Write(&r, "after the jump");
  alog_appender_flush();

  char from[64];
  char to[64];
  const time_t t1 = now_;
  const time_t t2 = now_ + 3600;
  struct tm tm {};
  strftime(from, sizeof(from), "%Y-%m-%d %z %H:%M:%S", localtime_r(&t1, &tm));
  strftime(to, sizeof(to), "%Y-%m-%d %z %H:%M:%S", localtime_r(&t2, &tm));
  const std::string note = "[F][ last log file:" + Today() + " from " + from + " to " + to +
                           ", time_diff:3600, tick_diff:60000\n";
  EXPECT_EQ(FileContents(Today()), before + note + Formatted(r, "after the jump"));
}

TEST_F(AppenderTest, SmallClockDriftIsNotNoted) {
  std::shared_ptr<AloggerAppender> appender = Open();
  const std::string before = FileContents(Today());
  clock_->Advance(400, 101000);  // 400 s against 101 s of ticks: 299 s apart
  const ALogRecordInfo r = MakeRecord(2, now_ + 400);
  appender->Write(&r, "no note");
  alog_appender_flush();
  EXPECT_EQ(FileContents(Today()), before + Formatted(r, "no note"));
}

int g_nested_calls = 0;
void AssertInsideWrite() {
  if (g_nested_calls++ == 0) __ASSERT("nested.cc", 31, "Nested", "nested");
}

TEST_F(AppenderTest, NestedWriteBecomesNoticeBeforeNextLine) {
  std::shared_ptr<AloggerAppender> appender = Open();
  g_nested_calls = 0;
  alog_set_inside_write_for_testing(&AssertInsideWrite);
  const ALogRecordInfo r = MakeRecord(2, now_);
  appender->Write(&r, "first");
  alog_set_inside_write_for_testing(nullptr);
  alog_appender_flush();
  const std::string after_first = FileContents(Today());
  EXPECT_NE(after_first.find(Formatted(r, "first")), std::string::npos);
  EXPECT_EQ(after_first.find("Recursive"), std::string::npos);  // held back, not staged

  appender->Write(&r, "second");
  alog_appender_flush();
  ALogRecordInfo notice_record;
  notice_record.level = 5;
  notice_record.tag = "ov::comm";
  notice_record.line = 31;
  notice_record.tid = alog_tid();
  const std::string text = FileContents(Today());
  const std::string rest = text.substr(after_first.size());
  const std::string header_and_count =
      Formatted(notice_record, "ERROR!!! alogger_appender Recursive calls!!!, count:2");
  // The notice has the time of the assertion; compare from the level bracket on.
  const std::string expected_tail = header_and_count.substr(header_and_count.find("[F]")) +
                                    "[ASSERT(nested)]" + Formatted(r, "second");
  ASSERT_GE(rest.size(), expected_tail.size());
  EXPECT_EQ(rest.substr(rest.size() - expected_tail.size()), expected_tail) << rest;
}

void ThreadRelease(void*) {}

TEST_F(AppenderTest, PendingNoticeOfEndedThreadIsReleasedOnce) {
  std::shared_ptr<AloggerAppender> appender = Open();
  g_nested_calls = 0;
  alog_set_inside_write_for_testing(&AssertInsideWrite);
  std::thread([&] {
    const ALogRecordInfo r = MakeRecord(2, now_);
    appender->Write(&r, "leaves a notice behind");
  }).join();
  alog_set_inside_write_for_testing(nullptr);
  // The thread's exit released its notice; a registry sweep must not release it again.
  static int slot;
  int value = 0;
  clock_->Advance(0, 1800000 * 3);
  alog_register_thread_value(&slot, &ThreadRelease, &value);
  clock_->Advance(0, 1800000 * 3);
  alog_register_thread_value(&slot, &ThreadRelease, &value);
  alog_unregister_thread_value(&slot);
  alog_appender_flush();
  EXPECT_EQ(FileContents(Today()).find("Recursive"), std::string::npos);
}

TEST_F(AppenderTest, LeftoverBlockIsWrittenFirstAndAreaZeroed) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
  // A short staging file: 9, 0, 0, length 5, 0x0A, five bytes. It is resized before mapping.
  const std::string block("\x09\x00\x00\x05\x00\x00\x00\x0AHELLO", 13);
  ASSERT_TRUE(ov_testing::WriteFile(Staging(), block));
  Open();
  const std::string text = FileContents(Today());
  EXPECT_TRUE(alog_test::StartsWith(text, "HELLO\nALog GitCommitHash-")) << text;
  const std::string staging = FileContents(Staging());
  ASSERT_EQ(staging.size(), kAreaSize);
  EXPECT_EQ(staging, std::string(kAreaSize, '\0'));
}

TEST_F(AppenderTest, LongerStagingFileUsesOnlyTheArea) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
  ASSERT_TRUE(ov_testing::WriteFile(Staging(), std::string(200000, 'z')));
  Open();
  // 'z' is no block magic: nothing is taken over.
  EXPECT_TRUE(alog_test::StartsWith(FileContents(Today()), "\nALog GitCommitHash-"));
  alog_appender_close();
  const std::string staging = FileContents(Staging());
  ASSERT_EQ(staging.size(), 200000u);
  EXPECT_EQ(staging.substr(0, kAreaSize), std::string(kAreaSize, '\0'));
  EXPECT_EQ(staging.substr(kAreaSize), std::string(200000 - kAreaSize, 'z'));
}

TEST_F(AppenderTest, StagingFileHeldElsewhereIsNotShared) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
  const std::string block("\x09\x00\x00\x05\x00\x00\x00\x0AHELLO", 13);
  ASSERT_TRUE(ov_testing::WriteFile(Staging(), block));
  const int fd = open(Staging().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);

  std::shared_ptr<AloggerAppender> appender = Open();
  const ALogRecordInfo r = MakeRecord(2, now_);
  appender->Write(&r, "on the heap");
  alog_appender_close();
  const std::string text = FileContents(Today());
  EXPECT_EQ(text.find("HELLO"), std::string::npos);
  EXPECT_NE(text.find("on the heap"), std::string::npos);
  EXPECT_EQ(FileContents(Staging()), block);  // untouched

  close(fd);
  Open();
  EXPECT_NE(FileContents(Today()).find("HELLO\nALog"), std::string::npos);
}

TEST_F(AppenderTest, EmptyFolderStagesOnTheHeapAndWritesNoFile) {
  ASSERT_EQ(alog_appender_open(0, "", "convena"), 0);
  std::shared_ptr<AloggerAppender> appender = alog_appender_get();
  const ALogRecordInfo r = MakeRecord(5, now_);
  appender->Write(&r, "nowhere");
  EXPECT_EQ(alog_appender_close(), 0);
  EXPECT_FALSE(alog_test::FileExists("/convena.mmap3"));
}

// The staging file's name was once built in 512 bytes and the day file's in 1024, cut without a
// word; Linux takes 4096 with the NUL. A path up to that is used whole, a longer one not at all,
// and a file at a cut path is never touched.
TEST_F(AppenderTest, LongFolderIsUsedWholeOrNotAtAllNeverCut) {
  const size_t kStagingName = std::string("/convena.mmap3").size();
  const size_t kDayName = std::string("/convena_20261214.log").size();
  struct Case {
    const char* name;
    size_t folder_length;
    bool staged_in_file;
    bool day_file;
  };
  const Case cases[] = {
      {"staging file at the old 511-byte limit", 511 - kStagingName, true, true},
      {"staging file one past it", 512 - kStagingName, true, true},
      {"a 600-byte folder", 600, true, true},
      {"day file at the old 1023-byte limit", 1023 - kDayName, true, true},
      {"day file one past it", 1024 - kDayName, true, true},
      {"day file at Linux's 4095-byte limit", 4095 - kDayName, true, true},
      {"day file one past it", 4096 - kDayName, true, false},
      {"staging file one past it", 4096 - kStagingName, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov_testing::TempDir dir;
    folder_ = ov_testing::PathOfLength(dir.path(), c.folder_length);
    const std::map<std::string, std::string> fixtures =
        ov_testing::PlaceFixturesAtCuts({Staging(), Today()}, {512, 1024, 4096});
    std::shared_ptr<AloggerAppender> appender = Open();
    ASSERT_NE(appender, nullptr);
    const ALogRecordInfo r = MakeRecord(2, now_);
    appender->Write(&r, "whole");
    EXPECT_EQ(alog_appender_close(), 0);
    appender.reset();

    EXPECT_EQ(FileContents(Staging()).size(), c.staged_in_file ? kAreaSize : 0u);
    const std::string day = FileContents(Today());
    EXPECT_EQ(day.find(Formatted(r, "whole")) != std::string::npos, c.day_file) << day;
    EXPECT_FALSE(fixtures.empty());
    ov_testing::ExpectFixturesKept(fixtures);
    alog_cancel_sweeps_for_testing();
  }
}

// Runs `child` in a forked process that reports readiness through a pipe, then kills it.
void RunChildAndKill(const std::function<void()>& child) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    child();
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(3);
    while (true) pause();
  }
  close(ready[1]);
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
}

TEST_F(AppenderTest, TextStagedByKilledProcessIsWrittenFirstByteForByte) {
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    const ALogRecordInfo r = MakeRecord(2, now_);
    expected += Formatted(r, ("line " + std::to_string(i)).c_str());
  }
  RunChildAndKill([&] {
    alog_appender_open(0, folder_.c_str(), "convena");
    std::shared_ptr<AloggerAppender> appender = alog_appender_get();
    // Past the writer's first pass, nothing wakes it: the lines stay staged until the kill.
    if (!WaitUntil([&] { return appender->IsWriterWaitingForTesting(); })) _exit(4);
    for (int i = 0; i < 50; ++i) {
      const ALogRecordInfo r = MakeRecord(2, now_);
      appender->Write(&r, ("line " + std::to_string(i)).c_str());
    }
  });
  const std::string before = FileContents(Today());
  EXPECT_TRUE(alog_test::StartsWith(before, "\nALog GitCommitHash-"));
  EXPECT_EQ(before.find("line 0"), std::string::npos);  // never reached the file

  const std::string staging = FileContents(Staging());
  ASSERT_EQ(staging.size(), kAreaSize);
  EXPECT_EQ(staging[0], '\x09');
  EXPECT_EQ(staging.substr(8, expected.size()), expected);

  Open();
  const std::string after = FileContents(Today());
  ASSERT_TRUE(alog_test::StartsWith(after, before));
  EXPECT_TRUE(
      alog_test::StartsWith(after.substr(before.size()), expected + "\nALog GitCommitHash-"));
}

TEST_F(AppenderTest, ProcessExitClosesAnOpenLog) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alog_appender_open(0, folder_.c_str(), "convena");
    const ALogRecordInfo r = MakeRecord(2, now_);
    alog_appender_get()->Write(&r, "staged at exit");
    exit(0);  // never closed by the program
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  const std::vector<std::string> lines = alog_test::SplitLines(FileContents(Today()));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find("staged at exit"), std::string::npos);
  EXPECT_EQ(lines.back().substr(0, 10), std::string(10, '$'));
  EXPECT_EQ(FileContents(Staging()), std::string(kAreaSize, '\0'));
}

TEST_F(AppenderTest, FailedWriteIsCutBackAndNoted) {
  const std::string big(4000, 'w');
  std::string before;
  RunChildAndKill([&] {
    alog_appender_open(0, folder_.c_str(), "convena");
    std::shared_ptr<AloggerAppender> appender = alog_appender_get();
    if (!WaitUntil([&] { return appender->IsWriterWaitingForTesting(); })) _exit(4);
    // The file may grow by 100 more bytes: the big write fails part way.
    signal(SIGXFSZ, SIG_IGN);
    const std::string opened = FileContents(Today());
    ov_testing::WriteFile(folder_ + "/before.txt", opened);
    rlimit limit{static_cast<rlim_t>(opened.size() + 100),
                 static_cast<rlim_t>(opened.size() + 100)};
    setrlimit(RLIMIT_FSIZE, &limit);
    appender->WriteToFile(big.data(), big.size());
  });
  ASSERT_TRUE(ov_testing::ReadFile(folder_ + "/before.txt", &before));
  EXPECT_EQ(FileContents(Today()), before + "\nwrite file error:1\n");
}

TEST_F(AppenderTest, NearlyFullAreaReplacesLinesWithNotice) {
  RunChildAndKill([&] {
    alog_appender_open(0, folder_.c_str(), "convena");
    std::shared_ptr<AloggerAppender> appender = alog_appender_get();
    // Asleep, the writer cannot miss the fatal line's wake-up.
    if (!WaitUntil([&] { return appender->IsWriterWaitingForTesting(); })) _exit(4);
    // The writer stops for good after taking out its next batch.
    alog_set_before_batch_write_for_testing([] {
      while (true) pause();
    });
    const ALogRecordInfo fatal = MakeRecord(5, now_);
    appender->Write(&fatal, "wake");
    // The writer took it out.
    if (!WaitUntil([&] { return FileContents(Staging())[0] == '\0'; })) _exit(5);
    const ALogRecordInfo r = MakeRecord(2, now_);
    const std::string text(100, 'q');
    for (int i = 0; i < 2000; ++i) appender->Write(&r, text.c_str());
  });
  const std::string staging = FileContents(Staging());
  ASSERT_EQ(staging[0], '\x09');
  uint32_t length = 0;
  std::memcpy(&length, staging.data() + 3, 4);
  const std::string block = staging.substr(8, length);
  const std::string notice = "[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5, len: ";
  const size_t first = block.find(notice);
  ASSERT_NE(first, std::string::npos);
  EXPECT_GE(first + 8, 122880u);
  const std::string first_len = block.substr(first + notice.size(), 6);
  EXPECT_GE(std::stoi(first_len), 122880);
  EXPECT_EQ(block.find("qqqq", first), std::string::npos);  // nothing but notices after it
  EXPECT_LT(8 + length, kAreaSize);
}

// A writer that was woken but does not run (a busy machine): once the block is four fifths full a
// producer takes the batch out and writes it itself, so every line lands once and in order, and
// none becomes the four-fifths notice.
TEST_F(AppenderTest, ProducerWritesTheBatchWhenTheWriterDoesNotCome) {
  static std::atomic<bool> writer_may_run{false};
  writer_may_run = false;
  std::shared_ptr<AloggerAppender> appender = Open();
  alog_set_writer_woken_for_testing([] {
    while (!writer_may_run.load()) std::this_thread::yield();
  });
  const ALogRecordInfo r = MakeRecord(2, now_);
  constexpr int kLines = 3000;  // about 400 KB: the area fills more than twice
  for (int i = 0; i < kLines; ++i)
    appender->Write(&r, ("n" + std::to_string(i) + " " + std::string(100, 'q')).c_str());
  const std::string written = FileContents(Today());
  writer_may_run = true;
  alog_appender_close();
  EXPECT_NE(written.find("n0 q"), std::string::npos);  // before the writer could run again
  int expected = 0;
  for (const std::string& line : alog_test::SplitLines(FileContents(Today()))) {
    EXPECT_EQ(line.find("sg_buffer_async"), std::string::npos) << line;
    const size_t at = line.find("]:n");
    if (at == std::string::npos) continue;
    EXPECT_EQ(line.substr(at + 3, line.find(' ', at) - at - 3), std::to_string(expected));
    ++expected;
  }
  EXPECT_EQ(expected, kLines);
}

// Several producers reach the four-fifths mark together while the writer does not run: those that
// saw room before the block filled wait for the batch to be taken out like the rest, so no line
// becomes the four-fifths notice and every one lands. A producer writing a batch may be descheduled
// on a busy machine: the wait for it is not what is tested, so it is made long.
TEST_F(AppenderTest, ProducersRacingToTheFullMarkLoseNoLine) {
  static std::atomic<bool> writer_may_run{false};
  writer_may_run = false;
  alog_set_room_wait_for_testing(10000);
  std::shared_ptr<AloggerAppender> appender = Open();
  alog_set_writer_woken_for_testing([] {
    while (!writer_may_run.load()) std::this_thread::yield();
  });
  constexpr int kThreads = 8;
  constexpr int kLines = 1500;  // about 1.2 MB: the block fills eight times over
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([appender, t, this] {
      const ALogRecordInfo r = MakeRecord(2, now_, 100 + t);
      const std::string payload(60, 'x');
      for (int i = 0; i < kLines; ++i)
        appender->Write(
            &r, ("t" + std::to_string(t) + " n" + std::to_string(i) + " " + payload).c_str());
    });
  }
  for (auto& producer : producers) producer.join();
  writer_may_run = true;
  alog_appender_close();
  int landed = 0;
  for (const std::string& line : alog_test::SplitLines(FileContents(Today()))) {
    EXPECT_EQ(line.find("sg_buffer_async"), std::string::npos) << line;
    if (line.find(" n") != std::string::npos && line.find("xxxxxxxxxx") != std::string::npos)
      ++landed;
  }
  EXPECT_EQ(landed, kThreads * kLines);
}

// Producers on several threads while the writer takes batches out and stores go on: every line
// that lands is whole, lands once and in its thread's order, and the staging file is left clean.
TEST_F(AppenderTest, ConcurrentProducersLandWholeLinesOnceInOrder) {
  std::shared_ptr<AloggerAppender> appender = Open();
  constexpr int kThreads = 4;
  constexpr int kLines = 3000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([appender, t, this] {
      const ALogRecordInfo r = MakeRecord(2, now_, 100 + t);
      for (int i = 0; i < kLines; ++i) {
        appender->Write(
            &r, ("t" + std::to_string(t) + " n" + std::to_string(i) + " " + std::string(60, 'x'))
                    .c_str());
      }
    });
  }
  for (auto& producer : producers) producer.join();
  alog_appender_close();
  int last[kThreads] = {-1, -1, -1, -1};
  int landed = 0;
  const std::regex line_shape(".*\\[(10[0-3])\\]:t([0-3]) n([0-9]+) x{60}");
  for (const std::string& line : alog_test::SplitLines(FileContents(Today()))) {
    std::smatch match;
    if (line.find(" n") == std::string::npos || line.find("[F][ sg_buffer") == 0) continue;
    ASSERT_TRUE(std::regex_match(line, match, line_shape)) << line;
    const int t = std::stoi(match[2]);
    const int n = std::stoi(match[3]);
    EXPECT_EQ(std::stoi(match[1]), 100 + t);
    EXPECT_GT(n, last[t]) << line;
    last[t] = n;
    ++landed;
  }
  EXPECT_GT(landed, 0);
  EXPECT_LE(landed, kThreads * kLines);
  EXPECT_EQ(FileContents(Staging()), std::string(kAreaSize, '\0'));
}

// Against a failing or hostile file system under the staging file. The steps run in a forked
// child (the death-test style), so that a SIGBUS there fails the test instead of the suite.
using AppenderFaultsTest = AppenderTest;

TEST_F(AppenderFaultsTest, StagingFileCutWhileOpenLosesNoLineAndTakesNoSignal) {
  EXPECT_EXIT(
      {
        std::shared_ptr<AloggerAppender> appender = Open();
        const ALogRecordInfo r = MakeRecord(2, now_);
        appender->Write(&r, "before the cut");
        if (truncate(Staging().c_str(), 0) != 0) std::_Exit(2);
        appender->Write(&r, "after the cut");
        appender->Flush();
        appender->Write(&r, "and on");
        alog_appender_close();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string text = FileContents(Today());
  const size_t before = text.find("before the cut");
  const size_t after = text.find("after the cut");
  const size_t on = text.find("and on");
  EXPECT_NE(before, std::string::npos) << text;
  EXPECT_LT(before, after);
  EXPECT_LT(after, on);
  EXPECT_NE(on, std::string::npos);
  EXPECT_EQ(FileContents(Staging()), std::string(kAreaSize, '\0'));  // reserved again, clean end
}

// The day's file replaced by a link or a FIFO: the lines never go into a link's target, and the
// writer neither blocks nor takes the place over.
TEST_F(AppenderFaultsTest, DayFileAsALinkOrFifoIsNotFollowedAndDoesNotBlock) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
  const std::string target = dir_.Child("target");
  enum class Kind { kLinkToFile, kDanglingLink, kFifo };
  for (const Kind kind : {Kind::kLinkToFile, Kind::kDanglingLink, Kind::kFifo}) {
    SCOPED_TRACE(static_cast<int>(kind));
    unlink(Today().c_str());
    unlink(target.c_str());
    if (kind == Kind::kFifo) {
      ASSERT_EQ(mkfifo(Today().c_str(), 0600), 0);
    } else {
      if (kind == Kind::kLinkToFile) {
        ASSERT_TRUE(ov_testing::WriteFile(target, "kept"));
      }
      ASSERT_EQ(symlink(target.c_str(), Today().c_str()), 0);
    }
    EXPECT_EXIT(
        {
          std::shared_ptr<AloggerAppender> appender = Open();
          const ALogRecordInfo r = MakeRecord(2, now_);
          appender->Write(&r, "not for the target");
          alog_appender_flush();
          alog_appender_close();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    struct stat info;
    ASSERT_EQ(lstat(Today().c_str(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));
    if (kind == Kind::kLinkToFile) {
      EXPECT_EQ(FileContents(target), "kept");
    }
    if (kind == Kind::kDanglingLink) {
      EXPECT_FALSE(alog_test::FileExists(target));
    }
  }
}

// No room for the staging file: lines are staged in memory and reach the day's file once there
// is room again.
TEST_F(AppenderFaultsTest, FullDiskAtOpeningStagesInMemoryWithoutASignal) {
  ov_testing::SmallTmpfs disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  folder_ = disk.Child("logs");
  ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        if (!disk.FillLeaving(0)) std::_Exit(2);
        std::shared_ptr<AloggerAppender> appender = Open();
        const ALogRecordInfo r = MakeRecord(2, now_);
        appender->Write(&r, "staged while full");
        unlink(disk.Child("filler").c_str());
        appender->Write(&r, "staged with room");
        alog_appender_close();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string text = FileContents(Today());
  EXPECT_NE(text.find("staged while full"), std::string::npos) << text;
  EXPECT_NE(text.find("staged with room"), std::string::npos) << text;
  EXPECT_LT(FileContents(Staging()).size(), kAreaSize);  // never reserved, never mapped
}

// The staging file is cut and the disk fills before the next line: storing it fails, the
// failure is reported once, and the lines go on in memory.
TEST_F(AppenderFaultsTest, StagingFileThatCannotTakeALineIsGivenUpAndReported) {
  ov_testing::SmallTmpfs disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  folder_ = disk.Child("logs");
  EXPECT_EXIT(
      {
        std::shared_ptr<AloggerAppender> appender = Open();
        if (truncate(Staging().c_str(), 0) != 0 || !disk.FillLeaving(0)) std::_Exit(2);
        const ALogRecordInfo r = MakeRecord(2, now_);
        const std::string text(5000, 'x');
        for (int i = 0; i < 4; ++i) appender->Write(&r, (std::to_string(i) + text).c_str());
        unlink(disk.Child("filler").c_str());
        appender->Write(&r, "with room again");
        alog_appender_close();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string text = FileContents(Today());
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(text.find(std::to_string(i) + "xxxxx"), std::string::npos) << i;
  }
  EXPECT_NE(text.find("with room again"), std::string::npos);
  const std::string report = "boost exception:write: No space left on device: \"" + Staging();
  EXPECT_NE(text.find(report), std::string::npos) << text.substr(0, 400);
  EXPECT_EQ(text.find(report), text.rfind(report));
}

}  // namespace
