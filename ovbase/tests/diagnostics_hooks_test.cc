#include <string>

#include "base/message_loop/message_loop.h"
#include "base/metrics/histogram.h"
#include "base/metrics/sparse_histogram.h"
#include "base/trace_event/trace_log.h"
#include "base/tracked_objects.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// With diagnostics off, the loop's and pumps' calls record nothing and steer nothing.
TEST(DiagnosticsHooksTest, TrackingTracingAndHistogramsAreOff) {
  EXPECT_EQ(nullptr, tracked_objects::ThreadData::RecordBirth(FROM_HERE));
  EXPECT_TRUE(tracked_objects::ThreadData::Now().is_null());
  tracked_objects::TaskStopwatch stopwatch;
  stopwatch.Start();
  stopwatch.Stop();
  EXPECT_EQ(0, stopwatch.RunDurationMs());
  const unsigned char* flag = trace_event::TraceLog::GetCategoryGroupEnabled("toplevel");
  ASSERT_NE(nullptr, flag);
  EXPECT_EQ(0, *flag);
  HistogramBase* problems = LinearHistogram::GetOrCreate("Chrome.MessageLoopProblem", 1, 3, 4, 1);
  ASSERT_NE(nullptr, problems);
  problems->Add(2);
  HistogramBase* errors = SparseHistogram::GetOrCreate("PlatformFile.UnknownErrors.Windows", 1);
  ASSERT_NE(nullptr, errors);
  errors->Add(183);
}

TEST(DiagnosticsHooksTest, ThreadEventBufferGoesWithItsLoop) {
  auto loop = std::make_unique<MessageLoop>();
  new trace_event::TraceLog::ThreadLocalEventBuffer(trace_event::TraceLog::GetInstance());
  loop.reset();  // the buffer deletes itself (leak checkers would see it otherwise)
  EXPECT_EQ(nullptr, MessageLoop::current());
}

}  // namespace
}  // namespace base
