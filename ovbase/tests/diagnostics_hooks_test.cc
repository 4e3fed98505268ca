#include <memory>
#include <string>

#include "base/message_loop/message_loop.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/sparse_histogram.h"
#include "base/trace_event/trace_log.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Tracing stays off; the histograms the loop's pumps and the file layer ask for record.
TEST(DiagnosticsHooksTest, TracingIsOffAndHistogramsRecord) {
  const unsigned char* flag = trace_event::TraceLog::GetCategoryGroupEnabled("toplevel");
  ASSERT_NE(nullptr, flag);
  EXPECT_EQ(0, *flag);
  static HistogramBase* const problems =
      LinearHistogram::GetOrCreate("Chrome.MessageLoopProblem", 1, 3, 4, 1);
  ASSERT_NE(nullptr, problems);
  problems->Add(2);
  EXPECT_EQ(1, problems->Snapshot()->GetCount(2));
  static HistogramBase* const errors =
      SparseHistogram::GetOrCreate("PlatformFile.UnknownErrors.Windows", 1);
  ASSERT_NE(nullptr, errors);
  errors->Add(183);
  EXPECT_EQ(1, errors->Snapshot()->GetCount(183));
}

TEST(DiagnosticsHooksTest, ThreadEventBufferGoesWithItsLoop) {
  auto loop = std::make_unique<MessageLoop>();
  new trace_event::TraceLog::ThreadLocalEventBuffer(trace_event::TraceLog::GetInstance());
  loop.reset();  // the buffer deletes itself (leak checkers would see it otherwise)
  EXPECT_EQ(nullptr, MessageLoop::current());
}

}  // namespace
}  // namespace base
