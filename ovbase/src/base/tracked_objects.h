#pragma once

#include <cstdint>
#include <string>

#include "base/location.h"
#include "base/time.h"
#include "base/tracking_info.h"

// Task tracking: births of posted tasks and run statistics. Tracking is not active in this
// build: every entry point only records, and with nothing recorded the results read "off"
// (null records, null times), which is what the loop and the pumps already handle.
namespace tracked_objects {

class ThreadData;

// One per posting location and posting thread.
class BirthRecord {
 public:
  BirthRecord(ThreadData* birth_thread, const base::Location& location);

  const base::Location& location() const { return location_; }
  ThreadData* birth_thread() const { return birth_thread_; }
  int birth_count() const { return birth_count_; }
  void RecordBirth() { ++birth_count_; }

 private:
  base::Location location_;
  ThreadData* birth_thread_;
  int birth_count_;
};

class TaskStopwatch;

class ThreadData {
 public:
  // Gives the calling thread a tracking record under `name` (once).
  static void InitializeNamedThread(const std::string& name);
  // The calling thread's birth record for `location`, or null when tracking is off.
  static BirthRecord* RecordBirth(const base::Location& location);
  // The tracking clock; the null time when tracking or timing is off.
  static base::TrackedTime Now();
  // Tallies a finished task into its birth record's statistics.
  static void RecordRun(const base::TrackingInfo& completed_task, const TaskStopwatch& stopwatch);
  // Whether task tracking is active.
  static bool TrackingStatus();
};

// Measures the run time of one task or one nested run loop.
class TaskStopwatch {
 public:
  TaskStopwatch();
  ~TaskStopwatch();

  void Start();
  void Stop();
  base::TrackedTime StartTime() const { return start_time_; }
  // Wall time minus the time of stopwatches nested inside this one, in milliseconds.
  int32_t RunDurationMs() const { return wall_duration_ms_ - excluded_duration_ms_; }

 private:
  base::TrackedTime start_time_;
  int32_t wall_duration_ms_ = 0;
  ThreadData* current_thread_data_ = nullptr;
  int32_t excluded_duration_ms_ = 0;
  TaskStopwatch* parent_ = nullptr;
};

}  // namespace tracked_objects
