/*
 * Checks log lines from the streaming helper through to the file. A helper gathers the streamed
 * pieces and hands its writer one finished line when the statement ends; most tests use an
 * in-memory writer to inspect that line, and one drives the real file writer through buffering,
 * flushing and exit. Output depends on a global switch, which the fixture turns on before each
 * test and off afterwards.
 */
#include "ov_base/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace ov_base {
namespace {

using Helper = TQLogHelper<ov_steadi::SteadiObject>;

// Stores each line with its level and does no filtering of its own, so tests see exactly what the
// helper passes on.
class CapturingWriter : public ITQlogWriter {
 public:
  int Write(int level, const std::string& text) override {
    lines.emplace_back(level, text);
    return 0;
  }
  void Open(const std::string&, int, int) override {}
  std::string GetPath() override { return ""; }
  void SetLevel(int) override {}
  int GetLevel() override { return 5; }
  bool Flush() override { return true; }
  bool Close() override { return true; }
  std::vector<std::pair<int, std::string>> lines;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogEnabled(true); }
  void TearDown() override { SetLogEnabled(false); }
  // Builds a regular expression, hence the escaped dots and brackets. It uses the calling thread's
  // id, so call it on the thread that logged.
  std::string Head(const char* level) {
    return "\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d " + std::to_string(getpid()) + "-" +
           std::to_string(CurrentOsThreadId()) + " \\[" + level + "\\] ";
  }
};

TEST_F(LogTest, LineHeadAndMessage) {
  CapturingWriter writer;
  // The temporary helper is destroyed at the semicolon, so the line has arrived before the next
  // check. -7u wraps to 4294967296 - 7 = 4294967289. At this level the location is left out.
  Helper(LV_APP, TQLogLocation("C:\\src\\x.cc", 12, "Fn"), &writer)
      << "value " << 42 << " " << -7u << std::string("!");
  ASSERT_EQ(writer.lines.size(), 1u);
  EXPECT_EQ(writer.lines[0].first, LV_APP);
  EXPECT_TRUE(std::regex_match(writer.lines[0].second,
                               std::regex(Head("LV_APP") + "value 42 4294967289!\n")))
      << writer.lines[0].second;
}

TEST_F(LogTest, SevereLevelsCarryTheLocationOnTheirOwnLine) {
  CapturingWriter writer;
  Helper(LV_WAR, TQLogLocation("/work/src/ov_base/thing.cc", 77, "Fn"), &writer) << "careful";
  // With an empty function name the location is dropped but its line break stays, so the head is
  // followed directly by a newline.
  Helper(LV_ERR, TQLogLocation("x.cc", 1, ""), &writer) << "no function";
  ASSERT_EQ(writer.lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(writer.lines[0].second,
                               std::regex(Head("LV_WAR") + "thing\\.cc:77\ncareful\n")))
      << writer.lines[0].second;
  EXPECT_TRUE(
      std::regex_match(writer.lines[1].second, std::regex(Head("LV_ERR") + "\nno function\n")));
}

TEST_F(LogTest, CStringsAndLevelNames) {
  CapturingWriter writer;
  // A typed variable selects the C-string overload, which a bare nullptr would not do.
  const char* null_text = nullptr;
  Helper(LV_INT, TQLogLocation("x.cc", 1, "f"), &writer) << null_text << "|"
                                                         << ""
                                                         << "|";
  EXPECT_NE(writer.lines.at(0).second.find("null ptr !|empty string !|\n"), std::string::npos);
  EXPECT_STREQ(LogLevelName(0), "LV_KER");
  EXPECT_STREQ(LogLevelName(6), "LV_PRO");
  // Names exist for 0 to 6; outside that range the result is an empty string, not a null pointer,
  // and EXPECT_STREQ tells the two apart.
  EXPECT_STREQ(LogLevelName(7), "");
  EXPECT_STREQ(LogLevelName(-1), "");
  EXPECT_EQ(TQLogLocation("a/b.cc", 3, "F").ToString(true), "F@b.cc:3");
  EXPECT_EQ(TQLogLocation("a/b.cc", -1, "F").ToString(false), "");
}

TEST_F(LogTest, NothingWhileTheSwitchIsOff) {
  CapturingWriter writer;
  SetLogEnabled(false);
  Helper(LV_KER, TQLogLocation("x.cc", 1, "f"), &writer) << "dropped";
  EXPECT_TRUE(writer.lines.empty());
}

TEST_F(LogTest, WriterFiltersByLevelAndClosesAtExit) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("logs/sub/steadi_comp.log");
  // Held for most of the test, because releasing it is what triggers the exit handling below.
  auto manager = IAtExitManager<ov_steadi::SteadiObject>::GetInstance();
  SteadiLog* log = *SteadiLog::GetInstance();
  ASSERT_NE(log, nullptr);
  // The folders logs/sub do not exist yet; the read after Flush shows they get created.
  log->Open(path, 0, 0);
  log->SetLevel(LV_APP);
  EXPECT_EQ(log->GetPath(), path);
  STEADI_LOG(LV_APP) << "kept line";
  // LV_PRO is 6, a higher number than the level set above, so the line is filtered out.
  STEADI_LOG(LV_PRO) << "filtered line";
  std::string contents;
  EXPECT_FALSE(ov_testing::ReadFile(path, &contents) && !contents.empty());  // still buffered
  log->Flush();
  ASSERT_TRUE(ov_testing::ReadFile(path, &contents));
  EXPECT_NE(contents.find("[LV_APP] kept line\n"), std::string::npos);
  EXPECT_EQ(contents.find("filtered line"), std::string::npos);

  // Deliberately not flushed: only the exit handling can bring this line into the file.
  STEADI_LOG(LV_APP) << "last line";
  manager.reset();  // at exit: drained, closed and forgotten
  ASSERT_TRUE(ov_testing::ReadFile(path, &contents));
  EXPECT_NE(contents.find("last line"), std::string::npos);
  auto next_environment = IAtExitManager<ov_steadi::SteadiObject>::GetInstance();
  SteadiLog* fresh = *SteadiLog::GetInstance();
  ASSERT_NE(fresh, nullptr);
  // The comparison is meaningful because the old writer is still allocated, so its address cannot
  // have been reused.
  EXPECT_NE(fresh, log);
  EXPECT_EQ(fresh->GetPath(), "");
  STEADI_LOG(LV_APP) << "not written before Open";
  next_environment.reset();
  // Forgotten writers are closed, not destroyed.
  delete log;
  delete fresh;
}

TEST(LocalTimeTest, RoundTripsThroughEpochMilliseconds) {
  const int64_t epoch_ms = 1700000000123;
  const LocalTime local = LocalTimeFromEpochMs(epoch_ms);
  EXPECT_EQ(local.milliseconds, 123);
  // Checking the round trip instead of single date fields keeps the test independent of the
  // machine's time zone.
  EXPECT_EQ(local.ToEpochMs(), static_cast<uint64_t>(epoch_ms));
  const LocalTime now = GetLocalTimeMs();
  // Year is the full number and month starts at 1, unlike the fields of struct tm.
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

}  // namespace
}  // namespace ov_base
