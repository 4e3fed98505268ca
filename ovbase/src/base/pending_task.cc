/*
 * Builds the tasks that a message loop queues, recording their birth with tracked_objects, and
 * orders them by due time and then by sequence number.
 */
#include "base/pending_task.h"

#include "base/tracked_objects.h"

namespace base {

PendingTask::PendingTask(const Location& posted_from, const Closure& task)
    : PendingTask(posted_from, task, TimeTicks(), true) {}

PendingTask::PendingTask(const Location& posted_from, const Closure& task,
                         TimeTicks delayed_run_time, bool nestable)
    : TrackingInfo(tracked_objects::ThreadData::RecordBirth(posted_from),
                   tracked_objects::ThreadData::Now(), delayed_run_time),
      task(task),
      posted_from(posted_from),
      nestable(nestable) {}

PendingTask::PendingTask(const PendingTask& other) = default;
PendingTask::PendingTask(PendingTask&& other) noexcept = default;
PendingTask& PendingTask::operator=(const PendingTask& other) = default;
PendingTask& PendingTask::operator=(PendingTask&& other) noexcept = default;
PendingTask::~PendingTask() = default;

bool PendingTask::operator<(const PendingTask& other) const {
  if (delayed_run_time < other.delayed_run_time) return false;
  if (delayed_run_time > other.delayed_run_time) return true;
  // Subtracting as unsigned avoids signed overflow. If this task has INT32_MIN, just after the
  // wrap, and the other INT32_MAX, the difference is -1, so this one counts as posted later. The
  // order holds while the numbers are less than 2^31 apart.
  int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(other.sequence_num) -
                                            static_cast<uint32_t>(sequence_num));
  return difference < 0;
}

}  // namespace base
