/*
 * Checks which severities produce a log line, how an error line looks on stderr, and how failed
 * checks and fatal logs end the process. The non-fatal cases capture stderr and compare its text,
 * while the fatal ones run as death tests that match the output of a dying child process.
 */
#include "base/logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

class LoggingTest : public testing::Test {
 protected:
  // The threadsafe style runs the test binary anew for each death test instead of only forking it.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LoggingTest, OnlyErrorAndFatalAreProduced) {
  EXPECT_FALSE(ShouldCreateLogMessage(LOG_INFO));
  EXPECT_FALSE(ShouldCreateLogMessage(LOG_WARNING));
  EXPECT_TRUE(ShouldCreateLogMessage(LOG_ERROR));
  EXPECT_TRUE(ShouldCreateLogMessage(LOG_FATAL));
}

int g_evaluations = 0;
// The count rises only if a streamed operand is evaluated, which shows whether a disabled LOG
// skips its operands too.
int CountEvaluation() { return ++g_evaluations; }

TEST_F(LoggingTest, InfoAndWarningWriteNothingAndFormatNothing) {
  g_evaluations = 0;
  testing::internal::CaptureStderr();
  LOG(INFO) << "info " << CountEvaluation();
  LOG(WARNING) << "warning " << CountEvaluation();
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(0, g_evaluations);
}

TEST_F(LoggingTest, ErrorLineHasStampSeverityAndBaseName) {
  testing::internal::CaptureStderr();
  { LogMessage("C:\\work\\src/dir\\sub/base.cc", 42, LOG_ERROR).stream() << "went wrong " << 7; }
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(
      std::regex_match(out, std::regex(R"(\[\d{4}/\d{6}:ERROR:base\.cc\(42\)\] went wrong 7\n)")))
      << out;
}

TEST_F(LoggingTest, FileWithoutSeparatorIsShownWhole) {
  testing::internal::CaptureStderr();
  LogMessage("plain.cc", 3, LOG_ERROR).stream() << "x";
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, out.find(":ERROR:plain.cc(3)] x\n")) << out;
}

TEST_F(LoggingTest, WideTextIsWrittenAsUtf8) {
  testing::internal::CaptureStderr();
  // U+00E9 becomes the two bytes c3 a9, and U+4E16 the three bytes e4 b8 96.
  LOG(ERROR) << u"caf\u00e9 " << string16(u"\u4e16");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, out.find("caf\xc3\xa9 \xe4\xb8\x96\n")) << out;
}

TEST_F(LoggingTest, LongMessageIsWrittenWhole) {
  std::string long_text(5000, 'q');
  testing::internal::CaptureStderr();
  LOG(ERROR) << long_text;
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, out.find(long_text + "\n"));
}

TEST_F(LoggingTest, CallerErrnoSurvivesEvenWhenTheWriteFails) {
  int saved_stderr = dup(STDERR_FILENO);
  // Writes to /dev/full fail with ENOSPC, so errno would no longer be ENOENT if the logger let its
  // own failure through.
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  dup2(full, STDERR_FILENO);
  errno = ENOENT;
  LOG(ERROR) << "cannot be written";
  // Read before dup2 and close, which may change errno themselves.
  int seen = errno;
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  close(full);
  EXPECT_EQ(ENOENT, seen);

  errno = EACCES;
  testing::internal::CaptureStderr();
  LOG(ERROR) << "written";
  EXPECT_EQ(EACCES, errno);
  testing::internal::GetCapturedStderr();
}

TEST_F(LoggingTest, CheckOpStringShowsBothOperands) {
  std::string* text = MakeCheckOpString(256, 256u, "slot_ < kThreadLocalStorageSize");
  EXPECT_EQ("slot_ < kThreadLocalStorageSize (256 vs. 256)", *text);
  delete text;
  // A comparison that holds yields null. One that fails, like the two equal null pointers below,
  // yields a heap string that the caller deletes.
  EXPECT_EQ(nullptr, CheckNEImpl(static_cast<const void*>(&text), nullptr, "a != b"));
  std::string* pointers =
      CheckNEImpl(static_cast<const void*>(nullptr), static_cast<const void*>(nullptr), "p != q");
  ASSERT_NE(nullptr, pointers);
  delete pointers;
}

TEST_F(LoggingTest, PassingChecksDoNothing) {
  testing::internal::CaptureStderr();
  CHECK(1 + 1 == 2) << "never";
  CHECK_EQ(2, 1 + 1);
  CHECK_LT(1, 2);
  DCHECK(true);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST_F(LoggingTest, FailedCheckDiesWithMessageAndBacktrace) {
  EXPECT_DEATH(
      { CHECK(g_evaluations < 0) << "extra words"; },
      R"(\[[0-9]{4}/[0-9]{6}:FATAL:logging_test\.cc\([0-9]+\)\] Check failed: g_evaluations < 0\. extra words
Backtrace:
	)");
}

// The check sits two lines below this one, so these three lines must stay together for the
// expected number to match.
constexpr int kFailingCheckLine = __LINE__ + 2;
__attribute__((noinline)) void FailACheck() {
  CHECK(g_evaluations < 0);
  // Work placed after the check keeps it from becoming a tail call, which could drop this frame
  // from the backtrace.
  asm volatile("" ::: "memory");
}

TEST_F(LoggingTest, FailedCheckTraceShowsTheSourceLineOfTheCheck) {
  EXPECT_DEATH(FailACheck(), "\n\t[^\n]*FailACheck[^\n]* \\(/[^\n]*/logging_test\\.cc:" +
                                 std::to_string(kFailingCheckLine) + "\\)\n");
}

TEST_F(LoggingTest, FailedComparisonCheckDiesWithOperands) {
  int slot = 256;
  EXPECT_DEATH({ CHECK_LT(slot, 256); },
               "Check failed: slot < 256 \\(256 vs\\. 256\\)\nBacktrace:");
}

TEST_F(LoggingTest, FatalLogDies) {
  EXPECT_DEATH({ LOG(FATAL) << "stop here"; }, ":FATAL:.*stop here\nBacktrace:");
}

}  // namespace
}  // namespace base
