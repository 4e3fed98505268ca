/*
 * Opens a real log in a temporary folder through LogInstance, lets it close, then reads the day
 * file back. The tests pin down the order inside the file: the opening line, a banner if the level
 * lets info through, the records, and a closing line. The writer's state outlives a single
 * instance, so it is reset before and after each test. The file is read only once the instance's
 * scope has ended.
 */
#include "alog/log_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "alog/alog_stream.h"
#include "test_support.h"
#include "testing/temp_dir.h"

namespace {

using alog_test::SplitLines;
using ov_testing::FileContents;

class LogInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alog_test::ResetLogWriter();
    // This only names the folder; it does not exist yet, so LogInstance has to create it unless
    // the test does.
    folder_ = dir_.Child("data");
  }
  void TearDown() override { alog_test::ResetLogWriter(); }
  std::string DayFileNow() const {
    return alog_test::DayFile(folder_, "convena", alog_wall_time().sec);
  }

  ov_testing::TempDir dir_;
  std::string folder_;
};

TEST_F(LogInstanceTest, WritesExactBannerAtInfoLevel) {
  { LogInstance instance(folder_, 2); }
  const std::string text = FileContents(DayFileNow());
  const std::string banner = std::string("\n") + std::string(51, '=') +
                             "\n[ModuleName] convena\n[ModuleVersion] 1.0.0\n[ProcessId] " +
                             std::to_string(getpid()) + "\n[GitHashCode] ";
  const size_t at = text.find(banner);
  ASSERT_NE(at, std::string::npos) << text;
  // The banner follows the opening line and a header naming only the source file and line 47.
  const std::string before = text.substr(0, at);
  // regex_match must cover all the text ahead of the banner, so nothing else may have been written
  // there.
  EXPECT_TRUE(std::regex_match(
      before,
      std::regex(
          R"(\nALog GitCommitHash-[0-9a-f]{8}, Path-.+, BuildTime-.+ \n)"
          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\[I\]\[convena\]\[log_instance\.cc:47\]\[\d+\]:)")))
      << before;
  const std::string rest = text.substr(at + banner.size());
  EXPECT_TRUE(std::regex_search(
      rest,
      std::regex(R"(^[0-9a-f]{8}\n\[OVRtcVersion\] \n\[VokVersion\] \n\[LogLevel\] 2\n={51}\n)")))
      << rest;
  // The banner text has no final newline; the one after the closing bar in the file is added when
  // the line is formatted.
  EXPECT_EQ(LogInstance::BannerText(2).back(), '=');
}

// The banner is an info record (2) and falls below 3, while the opening line is written whatever
// this level is.
TEST_F(LogInstanceTest, NoBannerAtWarnLevelButOpeningLine) {
  { LogInstance instance(folder_, 3); }
  const std::string text = FileContents(DayFileNow());
  EXPECT_TRUE(alog_test::StartsWith(text, "\nALog GitCommitHash-"));
  EXPECT_EQ(text.find("[ModuleName]"), std::string::npos);
}

TEST_F(LogInstanceTest, ExistingFolderIsUsedUnchanged) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  ASSERT_TRUE(ov_testing::WriteFile(folder_ + "/keep.txt", "k"));
  { LogInstance instance(folder_, 2); }
  std::string kept;
  ASSERT_TRUE(ov_testing::ReadFile(folder_ + "/keep.txt", &kept));
  EXPECT_EQ(kept, "k");
  struct stat st {};
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  // The folder was made with 0700, so an unchanged mode shows that opening the log did not reset
  // its permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LogInstanceTest, EightThreadsAllLandWithValidHeaders) {
  // Each round stages less than four fifths of the area, so no line may be replaced by the
  // nearly-full notice whatever the writer's pace; the writer still runs beside the producers.
  constexpr int kThreads = 8;
  constexpr int kRounds = 6;
  constexpr int kLinesPerRound = 100;
  constexpr int kLines = kRounds * kLinesPerRound;
  {
    LogInstance instance(folder_, 2);
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, round] {
          for (int i = round * kLinesPerRound; i < (round + 1) * kLinesPerRound; ++i) {
            ALogStream record;
            record.Init("convena", "worker.cc", 100 + t, nullptr, ALOG_LEVEL_INFO)
                << "thread " << t << " line " << i << " payload " << std::string(40, 'p')
                << ALOGEnd();
          }
        });
      }
      // Joining first means that all 800 lines of the round have been handed over, so the flush
      // covers them before the next round adds more.
      for (auto& thread : threads) thread.join();
      alog_appender_flush();
    }
  }
  const std::vector<std::string> lines = SplitLines(FileContents(DayFileNow()));
  const std::regex line_format(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\[I\]\[convena\]\[worker\.cc:(\d+)\]\[(\d+)\]:thread (\d) line (\d+) payload p{40})");
  std::map<int, int> next_line;  // per thread, lines arrive in order
  int matched = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::smatch m;
    // The banner carries the build's branch name, which may hold any word: pick the workers' lines.
    if (line.find("[convena][worker.cc:") == std::string::npos) continue;
    ASSERT_TRUE(std::regex_match(line, m, line_format))
        << line << "\nafter: " << (i > 0 ? lines[i - 1] : "");
    const int thread = std::stoi(m[3]);
    EXPECT_EQ(std::stoi(m[1]), 100 + thread);
    // A new map entry starts at 0, so each thread's first line must be number 0, and a gap, a
    // repeat or a swap fails here.
    EXPECT_EQ(std::stoi(m[4]), next_line[thread]) << line;
    next_line[thread] = std::stoi(m[4]) + 1;
    ++matched;
  }
  // 8 threads times 600 lines make 4800; this also catches lines missing from a thread's end,
  // which the order check cannot see.
  EXPECT_EQ(matched, kThreads * kLines);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(0, 10), std::string(10, '$'));  // the closing line is last
}

}  // namespace
