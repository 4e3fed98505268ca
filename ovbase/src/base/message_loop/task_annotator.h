// What a message loop records about each task it queues and runs: the post and the run as the
// two ends of one trace flow, and the run's times for task tracking.
#pragma once

#include <cstdint>

#include "base/pending_task.h"

namespace base {

class TaskAnnotator {
 public:
  // The flow's start, on the posting thread, once the task has its sequence number.
  void DidQueueTask(const char* queue_function, const PendingTask& pending_task) const;
  // Runs the task under a stopwatch inside the flow's end, which carries how long the task
  // waited, then records the run against the task's birth.
  void RunTask(const char* queue_function, const PendingTask& pending_task) const;

  // The id both ends of a task's flow carry: the task's sequence number in the high half and the
  // annotator's address in the low half, so tasks of different loops do not share one.
  uint64_t GetTaskTraceID(const PendingTask& pending_task) const;
};

}  // namespace base
