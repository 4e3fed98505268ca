#include "base/tracked_objects.h"

namespace tracked_objects {

BirthRecord::BirthRecord(ThreadData* birth_thread, const base::Location& location)
    : location_(location), birth_thread_(birth_thread), birth_count_(1) {}

void ThreadData::InitializeNamedThread(const std::string& /*name*/) {}

BirthRecord* ThreadData::RecordBirth(const base::Location& /*location*/) { return nullptr; }

base::TrackedTime ThreadData::Now() { return base::TrackedTime(); }

void ThreadData::RecordRun(const base::TrackingInfo& /*completed_task*/,
                           const TaskStopwatch& /*stopwatch*/) {}

bool ThreadData::TrackingStatus() { return false; }

TaskStopwatch::TaskStopwatch() = default;
TaskStopwatch::~TaskStopwatch() = default;

void TaskStopwatch::Start() { start_time_ = ThreadData::Now(); }

void TaskStopwatch::Stop() {
  base::TrackedTime end_time = ThreadData::Now();
  if (!start_time_.is_null() && !end_time.is_null()) wall_duration_ms_ = end_time - start_time_;
}

}  // namespace tracked_objects
