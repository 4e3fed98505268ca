#pragma once

#include "base/time.h"

namespace tracked_objects {
class BirthRecord;
}

namespace base {

// What a pending task carries for the task-tracking code: its birth record (null while tracking
// is off), when it was posted and, for a delayed task, when it is due (null otherwise).
struct TrackingInfo {
  TrackingInfo() = default;
  TrackingInfo(tracked_objects::BirthRecord* birth, TrackedTime posted, TimeTicks delayed_run)
      : birth_tally(birth), time_posted(posted), delayed_run_time(delayed_run) {}

  tracked_objects::BirthRecord* birth_tally = nullptr;
  TrackedTime time_posted;
  TimeTicks delayed_run_time;
};

}  // namespace base
