// Load-time defaults, seen in a process in which nothing opened the log.
#include <gtest/gtest.h>

#include <string>

#include "alog/alog_stream.h"
#include "alog_record.h"
#include "alogger_appender.h"

namespace {

TEST(FreshProcess, DefaultsBeforeTheLogOpens) {
  // Level 6 lies above fatal (5), so the entry gate starts shut even for fatal records.
  EXPECT_EQ(alog_get_level(), 6);
  // This threshold is separate from the level above: at 2, info text is collected further down
  // while debug text is not, though no log is open.
  EXPECT_EQ(alog_record_threshold(), 2);
  EXPECT_EQ(alog_appender_get(), nullptr);
  EXPECT_EQ(alog_appender_flush(), -1);
  EXPECT_EQ(alog_appender_close(), 0);

  // With no instance the call returns null and also prints a hint to stdout, so the output is
  // captured to check both.
  testing::internal::CaptureStdout();
  EXPECT_EQ(ALogStream::GetInstance(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Please call CreateInstance first!\n");

  EXPECT_EQ(alog_write_debug("f", nullptr, "m", 1, 1, "x"), -1);
  EXPECT_EQ(alog_write_info("f", nullptr, "m", 1, 1, "x"), -1);
  EXPECT_EQ(alog_write_warn("f", nullptr, "m", 1, 1, "x"), -1);
  EXPECT_EQ(alog_write_error("f", nullptr, "m", 1, 1, "x"), -1);
  EXPECT_EQ(alog_write_fatal("f", nullptr, "m", 1, 1, "x"), -1);

  ALogStream info;
  info.Init("convena", "f.cc", 1, nullptr, ALOG_LEVEL_INFO) << "collected";
  EXPECT_EQ(info.message(), "collected");
  info << ALOGEnd();  // dropped: no appender
  EXPECT_EQ(info.message(), "");
  ALogStream debug;
  debug.Init("convena", "f.cc", 1, nullptr, ALOG_LEVEL_DEBUG) << "not collected";
  EXPECT_EQ(debug.message(), "");
}

}  // namespace
