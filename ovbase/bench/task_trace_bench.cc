// What the trace hooks cost a message loop's task run. Tasks are posted to a loop on this thread
// and the loop then runs them all; the run is timed, per task. Measured with recording off (the
// product's state), beside the same runtime built without the hooks (the program this one starts,
// built from this file with OV_UNTRACED_REFERENCE), and with recording on. Prints its rows for
// scripts/bench.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/callback.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"

#if !defined(OV_UNTRACED_REFERENCE)
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_log.h"
#include "bench/report.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTasks = 200000;  // fits one default trace buffer (256000 events) when recording
constexpr int kRounds = 7;
constexpr int kAlternations = 5;  // ours and the reference take turns, against a busy machine

// Nanoseconds per task to run kTasks already posted tasks on this thread's loop.
double NanosecondsPerTask() {
  base::MessageLoop loop;
  int ran = 0;
  base::Closure task = base::MakeClosure([&ran] { ++ran; });
  for (int i = 0; i < kTasks; ++i) loop.task_runner()->PostTask(FROM_HERE, task);
  loop.task_runner()->PostTask(FROM_HERE, base::MessageLoop::QuitWhenIdleClosure());
  Clock::time_point start = Clock::now();
  base::RunLoop().Run();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ran == kTasks ? seconds * 1e9 / kTasks : -1;
}

double Best(double (*measure)()) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) best = std::min(best, measure());
  return best;
}

#if !defined(OV_UNTRACED_REFERENCE)

double RecordingOn() {
  auto* trace_log = base::trace_event::TraceLog::GetInstance();
  trace_log->SetTraceBufferForTesting(
      base::trace_event::TraceBuffer::CreateTraceBufferVectorOfSize(4000));
  trace_log->SetEnabledForTesting(base::trace_event::TraceConfig(),
                                  base::trace_event::TraceLog::RECORDING_MODE,
                                  base::trace_event::TraceLog::kRecordUntilFull);
  double result = NanosecondsPerTask();
  trace_log->SetDisabledForTesting();
  return result;
}

// The reference program's answer, or a negative number when it cannot be run or fails.
double UntracedReference() {
  FILE* reference = popen("'" OV_UNTRACED_TASK_LOOP "'", "r");
  if (!reference) return -1;
  double value = -1;
  if (fscanf(reference, "%lf", &value) != 1) value = -1;
  if (pclose(reference) != 0) value = -1;
  return value;
}

#endif

}  // namespace

int main() {
#if defined(OV_UNTRACED_REFERENCE)
  const double best = Best(&NanosecondsPerTask);
  if (best <= 0) return 1;  // a round did not run every task
  printf("%.2f\n", best);
#else
  double off = 1e300;
  double untraced = 1e300;
  for (int turn = 0; turn < kAlternations; ++turn) {
    off = std::min(off, Best(&NanosecondsPerTask));
    untraced = std::min(untraced, UntracedReference());
  }
  constexpr char kBench[] = "ovbase_task_trace_bench";
  if (untraced <= 0) {
    return ov_bench::CannotMeasure(kBench, "the build without the hooks (" OV_UNTRACED_TASK_LOOP
                                           ") could not be run or did not run every task");
  }
  double on = Best(&RecordingOn);
  if (off <= 0 || on <= 0) return ov_bench::CannotMeasure(kBench, "a round did not run every task");
  ov_bench::PrintNote(kBench, std::to_string(kTasks) + " tasks per round, best of " +
                                  std::to_string(kRounds * kAlternations) + " rounds");
  ov_bench::PrintRow(kBench,
                     {"task run, recording off (ns per task)", ov_bench::Unit::kCost, off,
                      "a build without the hooks", untraced, off / untraced, "ratio <= 1.05"});
  ov_bench::PrintRow(kBench, {"task run, recording on (ns per task)", ov_bench::Unit::kCost, on,
                              "recording off", off, on / off, ""});
#endif
  return 0;
}
