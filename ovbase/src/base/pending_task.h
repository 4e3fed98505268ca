#pragma once

#include <cstdint>

#include "base/callback.h"
#include "base/location.h"
#include "base/time.h"
#include "base/tracking_info.h"

namespace base {

// A task waiting in a message loop's queues.
struct PendingTask : public TrackingInfo {
  PendingTask(const Location& posted_from, const Closure& task);
  PendingTask(const Location& posted_from, const Closure& task, TimeTicks delayed_run_time,
              bool nestable);
  PendingTask(const PendingTask& other);
  PendingTask(PendingTask&& other) noexcept;
  PendingTask& operator=(const PendingTask& other);
  PendingTask& operator=(PendingTask&& other) noexcept;
  ~PendingTask();

  // Orders the delayed queue (a max-heap): true when this task is served after `other`, that is
  // when it is due later, or due at the same time but posted later. Sequence numbers compare by
  // their signed 32-bit difference, so the order survives the counter's wrap-around.
  bool operator<(const PendingTask& other) const;

  Closure task;
  Location posted_from;
  int32_t sequence_num = 0;
  bool nestable = true;
  bool is_high_res = false;
};

}  // namespace base
