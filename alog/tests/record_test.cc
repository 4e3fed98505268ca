/*
 * Follows records from their sources (direct calls, the assert functions, ALogger and the boost
 * error report) to the writer hook, without a log file. The fixture installs a hook that stores
 * what it receives in one shared list, and the tests inspect that list. Level and hook are
 * settings of the whole process, so the fixture saves them before each test and puts them back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alog/alog_assert.h"
#include "alog_record.h"
#include "alog_util.h"
#include "alogger.h"

namespace {

// tag and text are copied as strings because their source may be gone when the test looks. The
// other pointers in record, such as filename, are copied as bare pointers and stay usable only
// while what they point to lives.
struct Captured {
  ALogRecordInfo record;
  std::string tag;
  std::string text;
};

std::vector<Captured>& Log() {
  static std::vector<Captured> log;
  return log;
}

int32_t Capture(const ALogRecordInfo* record, const char* text) {
  Captured c{*record, record->tag ? record->tag : "", text ? text : "(null)"};
  Log().push_back(c);
  // A distinctive value that tests look for to see the hook's result passed back to the caller.
  return 17;
}

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is static and outlives each test, so records of the test before must be cleared.
    Log().clear();
    previous_level_ = alog_get_level();
    previous_writer_ = alog_set_writer(&Capture);
  }
  void TearDown() override {
    alog_set_writer(previous_writer_);
    alog_set_level(previous_level_);
  }
  int32_t previous_level_ = 6;
  ALogRecordWriter previous_writer_ = nullptr;
};

TEST_F(RecordTest, NullTextBecomesFatalNotice) {
  ALogRecordInfo r;
  r.level = 2;
  EXPECT_EQ(alog_write_record(&r, nullptr), 17);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].record.level, 5);
  EXPECT_EQ(Log()[0].text, "NULL == _log");
}

TEST_F(RecordTest, IdentifiersAllMinusOneAreFilledIn) {
  ALogRecordInfo r;
  r.pid = r.tid = r.maintid = -1;
  alog_write_record(&r, "x");
  ALogRecordInfo partial;
  partial.pid = -1;
  partial.tid = 5;
  partial.maintid = -1;
  alog_write_record(&partial, "y");
  ASSERT_EQ(Log().size(), 2u);
  EXPECT_EQ(Log()[0].record.pid, alog_pid());
  EXPECT_EQ(Log()[0].record.tid, alog_tid());
  EXPECT_EQ(Log()[0].record.maintid, alog_main_tid());
  EXPECT_GT(alog_main_tid(), 0);
  EXPECT_EQ(Log()[1].record.tid, 5);  // left alone unless all three ask
  EXPECT_EQ(Log()[1].record.pid, -1);
}

TEST_F(RecordTest, WithoutHookNothingIsWritten) {
  alog_set_writer(nullptr);
  ALogRecordInfo r;
  // The result is 0 rather than the hook's 17, and a missing hook is not an error.
  EXPECT_EQ(alog_write_record(&r, "x"), 0);
  EXPECT_EQ(__ASSERT("f.cc", 3, "fn", "a == b"), 0);
  EXPECT_TRUE(Log().empty());
}

TEST_F(RecordTest, EntryThresholdAndHookExchange) {
  alog_set_level(3);
  EXPECT_FALSE(alog_is_enabled_for(2));
  EXPECT_TRUE(alog_is_enabled_for(3));
  EXPECT_TRUE(alog_is_enabled_for(5));
  // Each call returns the hook it replaces, which is also how SetUp learns what to restore.
  EXPECT_EQ(alog_set_writer(nullptr), &Capture);
  EXPECT_EQ(alog_set_writer(&Capture), nullptr);
}

TEST_F(RecordTest, AssertWritesFatalRecordWithExpression) {
  alog_set_level(0);
  EXPECT_EQ(__ASSERT("thread.cc", 202, "Release", "0 < count"), 17);
  ASSERT_EQ(Log().size(), 1u);
  const Captured& c = Log()[0];
  EXPECT_EQ(c.text, "[ASSERT(0 < count)]");
  EXPECT_EQ(c.record.level, 5);
  EXPECT_EQ(c.tag, "ov::comm");
  EXPECT_STREQ(c.record.filename, "thread.cc");
  EXPECT_STREQ(c.record.funcname, "Release");
  EXPECT_EQ(c.record.module, nullptr);
  EXPECT_EQ(c.record.line, 202);
  EXPECT_EQ(c.record.tid, alog_tid());
  EXPECT_GT(c.record.time_sec, 0);
}

TEST_F(RecordTest, AssertTextIsCutAt4095Bytes) {
  // The opening "[ASSERT(" takes 8 of the 4095 bytes, so 4087 letters fit; the last 3 are cut
  // along with the closing ")]".
  const std::string expression(4090, 'e');
  __ASSERT("f", 1, "g", expression.c_str());
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].text.size(), 4095u);
  EXPECT_EQ(Log()[0].text.back(), 'e');  // the closing bracket is lost
}

TEST_F(RecordTest, AssertPrintfAppendsMessage) {
  __ASSERT_PRINTF("f", 9, "g", "p", "_len=%d", 12);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].text, "[ASSERT(p)]_len=12");
}

// Message and level are read while the logger still lives. The level is read after formatting
// because a bad pattern or argument raises it from 2 to 5. The logger's destructor then also sends
// the record to the hook.
std::string FormatWith(const char* pattern, std::vector<const ALogArg*> args, int* level) {
  std::string message;
  {
    ALogger logger(2, "ov::comm", "file", "func", 3);
    logger.DoTypeSafeFormat(pattern, args.data(), args.size());
    message = logger.message();
    *level = logger.record().level;
  }
  return message;
}

TEST_F(RecordTest, TypeSafeFormatTable) {
  const ALogArg a{"A"};
  const ALogArg b{"B"};
  const ALogArg no_text{nullptr};
  struct Case {
    const char* pattern;
    std::vector<const ALogArg*> args;
    const char* expected;
    int level;
  };
  // In "%0 %_" the digit takes A and moves the sequence to 1, so %_ takes B. A bad item is
  // replaced by a notice in braces and the text around it is kept: "%x" leaves its x behind the
  // notice.
  const Case cases[] = {
      {"x=%_ y=%_", {&a, &b}, "x=A y=B", 2},
      {"%1%0", {&a, &b}, "BA", 2},
      {"%0 %_", {&a, &b}, "A B", 2},  // a digit also moves the sequence on
      {"100%%", {}, "100%", 2},
      {"boost exception:%_",
       {},
       "boost exception:{!!! void ALogger::DoTypeSafeFormat: _args[0] == NULL !!!}",
       5},
      {"%_", {&no_text}, "{!!! void ALogger::DoTypeSafeFormat: _args[0]->str() == NULL !!!}", 5},
      {"%x", {}, "{!!! void ALogger::DoTypeSafeFormat: %x not fit mode !!!}x", 5},
      {"%_%_", {&a, nullptr}, "A{!!! void ALogger::DoTypeSafeFormat: _args[1] == NULL !!!}", 5},
  };
  for (const Case& c : cases) {
    int level = -1;
    EXPECT_EQ(FormatWith(c.pattern, c.args, &level), c.expected) << c.pattern;
    EXPECT_EQ(level, c.level) << c.pattern;
  }
}

// Without text nothing is written on destruction, even at fatal level; with text, one record is
// written when the scope ends.
TEST_F(RecordTest, ALoggerWritesOnDestructionAndStampsTime) {
  { ALogger empty(5, "ov::comm", "f", "g", 1); }
  EXPECT_TRUE(Log().empty());
  {
    ALogger logger(5, "ov::comm", "f", "g", 1);
    const ALogArg arg{"v"};
    const ALogArg* args[] = {&arg};
    logger.DoTypeSafeFormat("k=%_", args, 1);
  }
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].text, "k=v");
  EXPECT_GT(Log()[0].record.time_sec, 0);
  EXPECT_EQ(Log()[0].record.pid, alog_pid());
}

TEST_F(RecordTest, HookReturningFalseStopsTheWrite) {
  {
    // The optional last argument is asked before the write, and false drops the record although it
    // has text and fatal level.
    ALogger logger(5, "ov::comm", "f", "g", 1,
                   [](const ALogRecordInfo&, const std::string&) { return false; });
    logger.DoTypeSafeFormat("dropped", nullptr, 0);
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(RecordTest, BoostErrorIsFatalRecordOnlyWhileLogOpen) {
  // At 6 even a fatal record (5) is held back; at 2 the same call passes.
  alog_set_level(6);
  alog_report_boost_error("remove: Permission denied");
  EXPECT_TRUE(Log().empty());
  alog_set_level(2);
  alog_report_boost_error("remove: Permission denied");
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].text, "boost exception:remove: Permission denied");
  EXPECT_EQ(Log()[0].record.level, 5);
  EXPECT_EQ(Log()[0].tag, "ov::comm");
  EXPECT_EQ(Log()[0].record.line, 27);
  EXPECT_STREQ(Log()[0].record.filename, "alog/comm/boost_exception");
}

}  // namespace
