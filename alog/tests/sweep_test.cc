#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "alog_record.h"
#include "alogger.h"
#include "alogger_appender.h"
#include "test_support.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace {

using alog_test::FileExists;

constexpr int64_t kMaxAge = 864000;

class SweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alog_test::ResetLogWriter();
    folder_ = dir_.Child("logs");
    outside_ = dir_.Child("outside");
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside_.c_str(), 0755), 0);
    now_ = static_cast<int64_t>(time(nullptr));
    clock_ = std::make_unique<alog_test::FakeClock>(now_, 1000);
  }
  void TearDown() override {
    alog_appender_close();
    clock_.reset();
    alog_test::ResetLogWriter();
  }

  std::string File(const std::string& name, int64_t age) {
    const std::string path = folder_ + "/" + name;
    EXPECT_TRUE(ov_testing::WriteFile(path, "x"));
    Age(path, age);
    return path;
  }
  std::string Folder(const std::string& name, int64_t age) {
    const std::string path = folder_ + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
    EXPECT_TRUE(ov_testing::WriteFile(path + "/inner.txt", "x"));
    Age(path, age);
    return path;
  }
  void Age(const std::string& path, int64_t age) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = now_ - age;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  ov_testing::TempDir dir_;
  std::string folder_;
  std::string outside_;
  int64_t now_ = 0;
  std::unique_ptr<alog_test::FakeClock> clock_;
};

TEST_F(SweepTest, RulesTable) {
  struct Case {
    const char* name;
    bool folder;
    int64_t age;
    bool kept;
  };
  const Case cases[] = {
      {"convena_20260101.log", false, kMaxAge + 1, false},
      {"other_prefix.log", false, kMaxAge + 100, false},  // any prefix
      {"exact.log", false, kMaxAge, true},                // exactly ten days stays
      {"young.log", false, 10, true},
      {"capital.LOG", false, kMaxAge + 100, true},  // case-sensitive
      {"convena.mmap3", false, kMaxAge + 100, true},
      {"notes.txt", false, kMaxAge + 100, true},
      {"log", false, kMaxAge + 100, true},
      {"20260101", true, kMaxAge + 1, false},  // eight digits, with its contents
      {"20260102", true, kMaxAge, true},
      {"2026010", true, kMaxAge + 100, true},     // seven digits
      {"2026010a", true, kMaxAge + 100, true},    // a letter
      {"202601011", true, kMaxAge + 100, true},   // nine digits
      {"folder.log", true, kMaxAge + 100, true},  // a folder is not a log file
      {"future.log", false, -kMaxAge * 2, true},
  };
  for (const Case& c : cases) {
    if (c.folder) {
      Folder(c.name, c.age);
    } else {
      File(c.name, c.age);
    }
  }
  AloggerAppender::SweepOldFiles(folder_, kMaxAge);
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(folder_ + "/" + c.name), c.kept) << c.name;
  }
}

TEST_F(SweepTest, SymbolicLinksAreNeverFollowedOrRemoved) {
  // A link named like a day folder into a folder outside, and a ".log" link to a file outside.
  ASSERT_TRUE(ov_testing::WriteFile(outside_ + "/precious.log", "keep"));
  Age(outside_ + "/precious.log", kMaxAge * 3);
  Age(outside_, kMaxAge * 3);
  const std::string day_link = folder_ + "/20200101";
  const std::string file_link = folder_ + "/linked.log";
  ASSERT_EQ(symlink(outside_.c_str(), day_link.c_str()), 0);
  ASSERT_EQ(symlink((outside_ + "/precious.log").c_str(), file_link.c_str()), 0);
  Age(day_link, kMaxAge * 3);
  Age(file_link, kMaxAge * 3);

  AloggerAppender::SweepOldFiles(folder_, kMaxAge);
  EXPECT_TRUE(FileExists(day_link));
  EXPECT_TRUE(FileExists(file_link));
  EXPECT_TRUE(FileExists(outside_ + "/precious.log"));
}

// Records the level-5 lines (how the sweep reports a failed step) written while it lives.
class ReportCapture {
 public:
  ReportCapture() : previous_(alog_set_writer(&Capture)), previous_level_(alog_get_level()) {
    alog_set_level(2);  // as an open log has it, so level-5 lines pass
    Lines().clear();
  }
  ~ReportCapture() {
    alog_set_level(previous_level_);
    alog_set_writer(previous_);
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }

 private:
  static int32_t Capture(const ALogRecordInfo* record, const char* text) {
    if (record->level == 5) Lines().push_back(text ? text : "");
    return 0;
  }
  ALogRecordWriter previous_;
  int32_t previous_level_;
};

TEST_F(SweepTest, MissingFolderIsNothing) {
  const std::string old_beside = File("beside.log", kMaxAge + 60);
  ReportCapture reports;
  AloggerAppender::SweepOldFiles(folder_ + "/absent", kMaxAge);
  EXPECT_TRUE(ReportCapture::Lines().empty()) << ReportCapture::Lines().front();
  EXPECT_FALSE(FileExists(folder_ + "/absent"));  // not made by the sweep
  EXPECT_TRUE(FileExists(old_beside));            // the folder around it is not swept
  // The capture does see what the sweep would report.
  alog_report_boost_error("seen");
  ASSERT_EQ(ReportCapture::Lines().size(), 1u);
  EXPECT_NE(ReportCapture::Lines()[0].find("seen"), std::string::npos);
}

TEST_F(SweepTest, AFileGivenAsTheFolderIsLeftAlone) {
  const std::string old_log = File("old.log", kMaxAge + 60);
  ReportCapture reports;
  AloggerAppender::SweepOldFiles(old_log, kMaxAge);
  EXPECT_TRUE(FileExists(old_log));
  EXPECT_TRUE(ReportCapture::Lines().empty()) << ReportCapture::Lines().front();
}

TEST_F(SweepTest, OpeningStartsDelayedSweepThatRunsEvenAfterClose) {
  const std::string old_log = File("old.log", kMaxAge + 60);
  const std::string old_day = Folder("20250101", kMaxAge + 60);
  alog_set_sweep_delay_for_testing(20);
  ASSERT_EQ(alog_appender_open(2, folder_.c_str(), "convena"), 0);
  alog_appender_close();
  alog_wait_for_sweeps_for_testing();
  EXPECT_FALSE(FileExists(old_log));
  EXPECT_FALSE(FileExists(old_day));
  // Today's file, written at the opening, is young and stays.
  EXPECT_TRUE(FileExists(alog_test::DayFile(folder_, "convena", now_)));
}

// An opening while the sweep of its folder waits starts no other: a process that opens and
// closes the log again and again keeps one waiting thread, not one per opening.
TEST_F(SweepTest, OpeningsWhileTheSweepOfTheirFolderWaitsStartNoOther) {
  alog_set_sweep_delay_for_testing(120000);
  const std::set<std::string> before = alog_test::LivingThreads();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(alog_appender_open(2, folder_.c_str(), "convena"), 0);
    alog_appender_close();
  }
  // The writers were joined; an ended thread may stay listed for a moment.
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return alog_test::ThreadsSince(before) == 1; }))
      << alog_test::ThreadsSince(before) << " threads more than before";
  // Another folder is swept by a sweep of its own.
  ASSERT_EQ(alog_appender_open(2, outside_.c_str(), "convena"), 0);
  alog_appender_close();
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return alog_test::ThreadsSince(before) == 2; }));
  alog_cancel_sweeps_for_testing();
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return alog_test::ThreadsSince(before) == 0; }));
}

TEST_F(SweepTest, DelayedSweepWaitsForItsDelay) {
  const std::string old_log = File("old.log", kMaxAge + 60);
  alog_set_sweep_delay_for_testing(120000);
  ASSERT_EQ(alog_appender_open(2, folder_.c_str(), "convena"), 0);
  alog_appender_close();
  EXPECT_TRUE(FileExists(old_log));  // the sweep is still waiting its 120 s
}

std::atomic<bool> g_sweep_under_way{false};

// The process exits while the delayed sweep of many old files is under way (held after its first
// removal until the exit stops it): the sweep gives up where it stands, so the exit waits for one
// removal, not for the sweep, and the next sweep finishes what it left, the day folder it was
// emptying included. The exit runs in a forked child.
TEST_F(SweepTest, AnExitDuringTheSweepGivesItUpAndTheNextSweepFinishesIt) {
  constexpr int kDays = 20;
  constexpr int kFilesPerDay = 250;
  std::vector<std::string> days;
  for (int day = 1; day <= kDays; ++day) {
    const std::string path = folder_ + "/202501" + (day < 10 ? "0" : "") + std::to_string(day);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    for (int file = 0; file < kFilesPerDay; ++file)
      ASSERT_TRUE(ov_testing::WriteFile(path + "/" + std::to_string(file) + ".txt", "x"));
    Age(path, kMaxAge + 60);
    days.push_back(path);
  }
  EXPECT_EXIT(
      {
        alog_set_after_swept_entry_for_testing([] {
          if (g_sweep_under_way.exchange(true)) return;
          ov_testing::WaitUntil([] { return alog_sweeps_stopped_for_testing(); },
                                std::chrono::minutes(2));
        });
        alog_set_sweep_delay_for_testing(0);
        if (alog_appender_open(2, folder_.c_str(), "convena") != 0) std::_Exit(2);
        if (!ov_testing::WaitUntil([] { return g_sweep_under_way.load(); },
                                   std::chrono::minutes(2))) {
          std::_Exit(3);
        }
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
  size_t left = 0;
  for (const std::string& day : days) left += alog_test::FileExists(day);
  EXPECT_GT(left, 0u) << "the sweep went on to its end";
  AloggerAppender::SweepOldFiles(folder_, kMaxAge);
  for (const std::string& day : days) EXPECT_FALSE(alog_test::FileExists(day)) << day;
}

// The sweep under way when the exit's stop comes is held after its first removal until then; a
// removal after the stop ends the process with status 9.
std::atomic<int> g_removals{0};

void HoldTheFirstRemovalUntilTheStop() {
  if (g_removals.fetch_add(1) == 0) {
    ov_testing::WaitUntil([] { return alog_sweeps_stopped_for_testing(); },
                          std::chrono::minutes(2));
  } else if (alog_sweeps_stopped_for_testing()) {
    std::_Exit(9);
  }
}

// The exit's stop comes while the sweep removes old entries: it removes nothing more, neither the
// rest of the day folder it is emptying nor the next old log file beside it. The exit runs in a
// forked child.
TEST_F(SweepTest, AfterTheExitsStopTheSweepRemovesNothingMore) {
  const struct {
    const char* name;
    bool day_folder;  // else old log files beside the day's
  } cases[] = {{"in a day folder", true}, {"among old log files", false}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const std::string folder = dir_.Child(entry.day_folder ? "with-day" : "with-files");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string place = entry.day_folder ? folder + "/20250101" : folder;
    if (entry.day_folder) {
      ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
    }
    for (const char* name : {"a.log", "b.log", "c.log"}) {
      ASSERT_TRUE(ov_testing::WriteFile(place + "/" + name, "x"));
      Age(place + "/" + name, kMaxAge + 60);
    }
    Age(place, kMaxAge + 60);
    EXPECT_EXIT(
        {
          alog_set_after_swept_entry_for_testing(&HoldTheFirstRemovalUntilTheStop);
          alog_set_sweep_delay_for_testing(0);
          if (alog_appender_open(2, folder.c_str(), "convena") != 0) std::_Exit(2);
          if (!ov_testing::WaitUntil([] { return g_removals.load() > 0; },
                                     std::chrono::minutes(2))) {
            std::_Exit(3);
          }
          std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
  }
}

// A log opened once the sweeps were stopped (as the exit stops them) starts no sweep, not even one
// that would wait its delay first: no thread of the library's is left to the process's end. In a
// forked child, since the stop is for good.
TEST_F(SweepTest, AnOpeningAfterTheStopStartsNoSweep) {
  EXPECT_EXIT(
      {
        alog_set_sweep_delay_for_testing(120000);
        alog_appender_stop_sweeps();
        const std::set<std::string> before = alog_test::LivingThreads();
        if (alog_appender_open(2, folder_.c_str(), "convena") != 0) std::_Exit(2);
        alog_appender_close();  // joins the writer
        // An ended thread may stay listed for a moment.
        std::_Exit(ov_testing::WaitUntil([&] { return alog_test::ThreadsSince(before) == 0; }) ? 0
                                                                                               : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
