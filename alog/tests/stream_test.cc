/*
 * Drives ALogStream from Init through streamed values to the end mark and compares the exact lines
 * that reach the day file. The fixture opens the log under a fake clock, so headers can be
 * predicted down to the millisecond. Lines() flushes and drops the opening line, leaving just the
 * records. Text is collected from Init on if the level reaches the threshold, and it is written at
 * an end mark or, failing that, on destruction.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "alog/alog_stream.h"
#include "test_support.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace {

using ov_testing::FileContents;

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alog_test::ResetLogWriter();
    folder_ = dir_.Child("logs");
    now_ = alog_test::LocalNoon(2026, 12, 14);
    // The fake time appears in each header and also picks the day file that Lines() reads.
    clock_ = std::make_unique<alog_test::FakeClock>(now_, 1000);
  }
  void TearDown() override {
    // The log closes while the fake clock is still installed; only then are the clock and the
    // writer's state put back.
    if (ALogStream::GetInstance()) ALogStream::ReleaseInstance();
    clock_.reset();
    alog_test::ResetLogWriter();
  }
  void OpenLog(int level) {
    ASSERT_NE(ALogStream::CreateInstance(folder_, "convena", level), nullptr);
    ALogStream::GetInstance()->SetStripFilePath(false);
    // Past the writer's first pass, only the flush below moves text into the file.
    ASSERT_TRUE(
        ov_testing::WaitUntil([] { return alog_appender_get()->IsWriterWaitingForTesting(); }));
  }
  // The file's text after the opening line.
  std::string Lines() {
    alog_appender_flush();
    const std::string text = FileContents(alog_test::DayFile(folder_, "convena", now_));
    // The opening line starts with a newline and ends in a space and a newline. The search passes
    // over the first, and + 2 skips the closing pair.
    const size_t opening_end = text.find(" \n", 1);
    return opening_end == std::string::npos ? text : text.substr(opening_end + 2);
  }
  std::string Header(const char* letter, const char* module, const char* file, int line) {
    return "2026-12-14 12:00:00.250[" + std::string(letter) + "][" + module + "][" + file + ":" +
           std::to_string(line) + "][" + std::to_string(alog_tid()) + "]:";
  }

  ov_testing::TempDir dir_;
  std::string folder_;
  int64_t now_ = 0;
  std::unique_ptr<alog_test::FakeClock> clock_;
};

TEST_F(StreamTest, ValuesAreFormattedAsStated) {
  OpenLog(1);
  ALogStream record;
  record.Init("convena", "src/room.cc", 12, nullptr, ALOG_LEVEL_INFO)
      << "s:" << std::string("str") << " i:" << INT32_MIN << " u:" << UINT32_MAX
      << " l:" << INT64_MIN << " ul:" << UINT64_MAX << " f:" << 1.5f
      << " n:" << static_cast<const char*>(nullptr) << ALOGEnd();
  EXPECT_EQ(Lines(), Header("I", "convena", "src/room.cc", 12) +
                         "s:str i:-2147483648 u:4294967295 l:-9223372036854775808 "
                         "ul:18446744073709551615 f:1.500000 n:\n");
}

TEST_F(StreamTest, PointerUsesPercentP) {
  OpenLog(1);
  int value = 0;
  char expected[32];
  // Pointer text differs between C libraries, so the expected value is made with the same %p.
  snprintf(expected, sizeof(expected), "%p", static_cast<void*>(&value));
  ALogStream record;
  record.Init("convena", "a.cc", 1, nullptr, ALOG_LEVEL_WARN) << &value << ALOGEnd();
  EXPECT_EQ(Lines(), Header("W", "convena", "a.cc", 1) + expected + "\n");
}

TEST_F(StreamTest, BelowThresholdCollectsNothingAndWarnsNothing) {
  OpenLog(2);
  {
    ALogStream record;
    record.Init("convena", "a.cc", 1, nullptr, ALOG_LEVEL_DEBUG) << "hidden" << 5;
    EXPECT_EQ(record.message(), "");
    record << ALOGEnd();
  }
  EXPECT_EQ(Lines(), "");
}

TEST_F(StreamTest, TwoEndsGiveTwoLinesAndAnEmptyEndNothing) {
  OpenLog(0);
  ALogStream record;
  record.Init("convena", "a.cc", 7, nullptr, ALOG_LEVEL_ERROR);
  record << ALOGEnd();
  // An end mark writes the text gathered since the last one and clears it, while the place given
  // to Init stays, so "two" gets the same header as "one".
  record << "one" << ALOGEnd() << ALOGEnd() << "two" << ALOGEnd();
  const std::string h = Header("E", "convena", "a.cc", 7);
  EXPECT_EQ(Lines(), h + "one\n" + h + "two\n");
}

TEST_F(StreamTest, VerboseIsCollectedButNeverWritten) {
  OpenLog(0);
  ALogStream record;
  // Threshold 0 lets verbose text be collected; it is dropped at the end mark instead.
  record.Init("convena", "a.cc", 7, nullptr, ALOG_LEVEL_VERBOSE) << "verbose";
  EXPECT_EQ(record.message(), "verbose");
  record << ALOGEnd();
  EXPECT_EQ(record.message(), "");
  EXPECT_EQ(Lines(), "");
}

TEST_F(StreamTest, MissingEndEmitsLineThenWarning) {
  OpenLog(2);
  {
    ALogStream record;
    // Leaving the scope without an end mark makes the destructor write the pending text, then a
    // warning that carries a fixed place of its own, not b.cc.
    record.Init("convena", "b.cc", 3, nullptr, ALOG_LEVEL_WARN) << "unfinished";
  }
  EXPECT_EQ(Lines(), Header("W", "convena", "b.cc", 3) + "unfinished\n" +
                         Header("W", "ALog", "alog/comm/cpp/alog", 51) +
                         "Please output ALOGEnd at of end!\n");
}

TEST_F(StreamTest, PathStrippingTable) {
  OpenLog(2);
  ALogStream::GetInstance()->SetStripFilePath(true);
  struct Case {
    const char* path;
    const char* shown;
  };
  // The path is cut after the last slash, then after the last backslash in what is left. A path
  // ending in a slash gives an empty name, and the line number still prints.
  const Case cases[] = {
      {"/src/room/room.cc", "room.cc"},
      {"a/b\\c\\d.cc", "d.cc"},  // the slash first, then a later backslash
      {"a\\b/c.cc", "c.cc"},
      {"dir/", ""},
      {"plain.cc", "plain.cc"},
  };
  std::string expected;
  for (const Case& c : cases) {
    ALogStream record;
    record.Init("convena", c.path, 4, nullptr, ALOG_LEVEL_INFO) << "x" << ALOGEnd();
    expected += "2026-12-14 12:00:00.250[I][convena][" + std::string(c.shown) + ":4][" +
                std::to_string(alog_tid()) + "]:x\n";
  }
  ALogStream::GetInstance()->SetStripFilePath(false);
  EXPECT_EQ(Lines(), expected);
}

TEST_F(StreamTest, NullModuleAndFileReadALog) {
  OpenLog(2);
  // 0 means the line was taken; -1 covers both a level below the threshold and null text.
  EXPECT_EQ(alog_write_info(nullptr, nullptr, nullptr, 0, 99, "m"), 0);
  EXPECT_EQ(alog_write_debug(nullptr, nullptr, nullptr, 0, 99, "below"), -1);
  EXPECT_EQ(alog_write_error("f", nullptr, "mod", 0, 99, nullptr), -1);
  EXPECT_EQ(Lines(), "2026-12-14 12:00:00.250[I][ALog][ALog][99]:m\n");
}

TEST_F(StreamTest, ReleaseKeepsThresholdAndReopenWorks) {
  OpenLog(3);
  ALogStream::ReleaseInstance();
  EXPECT_EQ(alog_record_threshold(), 3);
  // Fatal (5) passes the threshold of 3, so the -1 comes from the log being closed.
  EXPECT_EQ(alog_write_fatal("f", nullptr, "m", 1, 1, "lost"), -1);
  OpenLog(1);
  EXPECT_EQ(alog_record_threshold(), 1);
  // A second create returns the open instance and ignores the new level 4.
  EXPECT_EQ(ALogStream::CreateInstance(folder_, "other", 4), ALogStream::GetInstance());
  EXPECT_EQ(alog_record_threshold(), 1);  // already open: unchanged
}

}  // namespace
