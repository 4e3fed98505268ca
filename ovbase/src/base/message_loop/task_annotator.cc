/*
 * Links the posting of a task to its running through two trace events with the same id, which
 * depends on the task and on this object, so both calls for a task must go to the same annotator.
 * RunTask also times the run and records it for task tracking, even where OV_TRACE_HOOKS_OFF
 * removes the events.
 */
#include "base/message_loop/task_annotator.h"

#include "base/trace_event/scoped_trace_event.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_log.h"
#include "base/tracked_objects.h"

namespace base {
#if !defined(OV_TRACE_HOOKS_OFF)
namespace {

const unsigned char* FlowCategory() {
  static const unsigned char* category =
      trace_event::TraceLog::GetCategoryGroupEnabled("disabled-by-default-toplevel.flow");
  return category;
}

}  // namespace
#endif

void TaskAnnotator::DidQueueTask(const char* queue_function,
                                 const PendingTask& pending_task) const {
#if !defined(OV_TRACE_HOOKS_OFF)  // the trace benchmark's reference build
  trace_event::ScopedTraceEvent post(
      FlowCategory(), queue_function, GetTaskTraceID(pending_task), 0, nullptr, nullptr, nullptr,
      trace_event::kTraceEventFlagFlowOut | trace_event::kTraceEventFlagMangleId);
#else
  (void)queue_function;
  (void)pending_task;
#endif
}

void TaskAnnotator::RunTask(const char* queue_function, const PendingTask& pending_task) const {
  tracked_objects::TaskStopwatch stopwatch;
  stopwatch.Start();
  {
#if !defined(OV_TRACE_HOOKS_OFF)
    const char* names[1] = {"queue_duration"};
    const unsigned char types[1] = {trace_event::kTraceValueTypeInt};
    const uint64_t values[1] = {static_cast<uint64_t>(static_cast<int64_t>(
        tracked_objects::QueueDurationMs(pending_task, stopwatch.StartTime())))};
    trace_event::ScopedTraceEvent run(
        FlowCategory(), queue_function, GetTaskTraceID(pending_task), 1, names, types, values,
        trace_event::kTraceEventFlagFlowIn | trace_event::kTraceEventFlagMangleId);
#else
    (void)queue_function;
#endif
    // Runs inside the block so that the trace event ends before the stopwatch stops.
    pending_task.task.Run();
  }
  stopwatch.Stop();
  tracked_objects::ThreadData::RecordRun(pending_task, stopwatch);
}

uint64_t TaskAnnotator::GetTaskTraceID(const PendingTask& pending_task) const {
  // The number is widened before the shift, since shifting 32 bits by 32 is undefined. Sequence
  // number 3 and an address ending in 0x00001000 give 0x0000000300001000.
  return (static_cast<uint64_t>(static_cast<uint32_t>(pending_task.sequence_num)) << 32) |
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
}

}  // namespace base
