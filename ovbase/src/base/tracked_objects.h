#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/location.h"
#include "base/lock.h"
#include "base/time.h"
#include "base/tracking_info.h"

// Task tracking: for every thread, how many tasks each posting location posted (births) and, per
// birth location, how the tasks run on that thread fared (run statistics). Records are kept for
// the life of the process, as queued tasks and other threads' statistics point at their birth
// records; a record is recycled when its thread ends: a worker's for the next unnamed thread, a
// named thread's for the next thread of that name.
namespace tracked_objects {

class ThreadData;

// One per posting location and posting thread. Only the posting thread counts births.
class BirthRecord {
 public:
  BirthRecord(ThreadData* birth_thread, const base::Location& location);
  BirthRecord(const BirthRecord&) = delete;
  BirthRecord& operator=(const BirthRecord&) = delete;

  const base::Location& location() const { return location_; }
  ThreadData* birth_thread() const { return birth_thread_; }
  int32_t birth_count() const { return birth_count_.load(std::memory_order_relaxed); }
  void RecordBirth();

 private:
  const base::Location location_;
  ThreadData* const birth_thread_;
  std::atomic<int32_t> birth_count_;
};

// What the tasks of one birth location did on one running thread, in milliseconds. Only the
// running thread writes; counters are atomics so a snapshot on another thread reads whole values.
class RunStats {
 public:
  struct Snapshot {
    int32_t run_count;
    int32_t sample_weight;
    int32_t run_duration_sum;
    int32_t run_duration_max;
    int32_t run_duration_sample;
    int32_t queue_duration_sum;
    int32_t queue_duration_max;
    int32_t queue_duration_sample;
  };

  // Counts saturate; sums wrap. The pair (run, queue) replaces the sample with probability
  // 1/weight, which keeps it a uniform pick over all tallies.
  void RecordDurations(int32_t queue_duration, int32_t run_duration, uint32_t random_number);
  Snapshot GetSnapshot() const;

 private:
  std::atomic<int32_t> run_count_{0};
  std::atomic<int32_t> sample_weight_{0};
  std::atomic<int32_t> run_duration_sum_{0};
  std::atomic<int32_t> run_duration_max_{0};
  std::atomic<int32_t> run_duration_sample_{0};
  std::atomic<int32_t> queue_duration_sum_{0};
  std::atomic<int32_t> queue_duration_max_{0};
  std::atomic<int32_t> queue_duration_sample_{0};
};

class TaskStopwatch;

class ThreadData {
 public:
  // One thread's records as seen at one moment, for tests.
  struct BirthSnapshot {
    base::Location location;
    std::string birth_thread_name;
    int32_t birth_count;
  };
  struct RunSnapshot {
    base::Location location;
    std::string birth_thread_name;
    RunStats::Snapshot stats;
  };
  struct ThreadSnapshot {
    std::string thread_name;
    int32_t worker_thread_number;
    std::vector<BirthSnapshot> births;
    std::vector<RunSnapshot> runs;
  };

  // Gives the calling thread a record under `name`, unless it has one already: the record of an
  // ended thread of that name when there is one, else a new one.
  static void InitializeNamedThread(const std::string& name);
  // One-time set-up; safe to call repeatedly and from several threads.
  static void InitializeGlobals();
  // The calling thread's record, created or recycled for an unnamed thread; null before the
  // first initialisation.
  static ThreadData* Get();
  // The calling thread's birth record for `location`, or null when tracking is off.
  static BirthRecord* RecordBirth(const base::Location& location);
  // The tracking clock; the null time when tracking or timing ("profiler-timing=0") is off.
  static base::TrackedTime Now();
  // Tallies a finished task into the running thread's statistics for its birth record.
  static void RecordRun(const base::TrackingInfo& completed_task, const TaskStopwatch& stopwatch);
  // Whether task tracking is active.
  static bool TrackingStatus();
  // The thread-local slot's destructor: retires the record for the next thread of its name, or
  // for the next unnamed thread when it is a worker's.
  static void OnThreadExit(void* thread_data);

  // Every record, newest first.
  static std::vector<ThreadSnapshot> SnapshotForTesting();

  const std::string& thread_name() const { return thread_name_; }
  int32_t worker_thread_number() const { return worker_thread_number_; }

 private:
  friend class TaskStopwatch;

  struct LocationHash {
    size_t operator()(const base::Location& location) const;
  };
  // Locations are one key when file-name pointer and line agree; the function plays no part.
  struct LocationEqual {
    bool operator()(const base::Location& a, const base::Location& b) const;
  };
  using BirthMap = std::unordered_map<base::Location, BirthRecord*, LocationHash, LocationEqual>;
  using DeathMap = std::map<const BirthRecord*, RunStats>;

  ThreadData(const std::string& name, int32_t worker_thread_number);

  // Mixes the record's address and the clock into its random number and links it into the list.
  void LinkIntoList();
  BirthRecord* TallyABirth(const base::Location& location);
  void TallyRun(const BirthRecord* birth, int32_t queue_duration, const TaskStopwatch& stopwatch);
  ThreadSnapshot TakeSnapshot() const;

  // Guarded by the list lock.
  ThreadData* next_ = nullptr;
  ThreadData* next_retired_ = nullptr;
  int32_t incarnation_count_for_pool_ = -1;

  const std::string thread_name_;
  const int32_t worker_thread_number_;
  // Inserted under map_lock_ by the owning thread; looked up by it without the lock.
  BirthMap birth_map_;
  DeathMap death_map_;
  mutable base::Lock map_lock_;
  uint32_t random_number_ = 0;
  TaskStopwatch* current_stopwatch_ = nullptr;
  // The last birth and run-statistics entries used: a loop posting or running from one place
  // again and again skips the map lookups (entries never move or go away).
  BirthRecord* last_birth_ = nullptr;
  const BirthRecord* last_run_birth_ = nullptr;
  RunStats* last_run_stats_ = nullptr;
};

// Measures the run time of one task or one nested run loop. Time spent in stopwatches started
// while this one runs (nested run loops) is excluded from its run duration.
class TaskStopwatch {
 public:
  TaskStopwatch();
  ~TaskStopwatch();

  void Start();
  void Stop();
  base::TrackedTime StartTime() const { return start_time_; }
  // Wall time minus the time of stopwatches nested inside this one, in milliseconds.
  int32_t RunDurationMs() const;

 private:
  friend class ThreadData;

  base::TrackedTime start_time_;
  int32_t wall_duration_ms_ = 0;
  ThreadData* current_thread_data_ = nullptr;
  int32_t excluded_duration_ms_ = 0;
  TaskStopwatch* parent_ = nullptr;
};

// How long a task waited before its run started at `start_of_run`, in milliseconds: from its due
// time when it was delayed, else from when it was posted. 0 when either time is null (tracking or
// timing off).
int32_t QueueDurationMs(const base::TrackingInfo& task, base::TrackedTime start_of_run);

}  // namespace tracked_objects
