/*
 * Counts where tasks are created and how long they wait and run, by thread and source location.
 * RecordBirth tallies the origin in the calling thread's ThreadData; a TaskStopwatch is started
 * and stopped around the run, and RecordRun then files the times under that birth for the thread
 * that ran it. Only the owner thread writes a record's maps, so its own lookups need no lock,
 * while inserts and snapshots take map_lock_. The list lock guards the global lists and is taken
 * before map_lock_ when both are needed. Before InitializeGlobals, nothing is recorded.
 */
#include "base/tracked_objects.h"

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/logging.h"
#include "base/numerics/wrapping_arithmetic.h"
#include "base/strings/stringprintf.h"
#include "base/threading/thread_local_storage.h"

namespace tracked_objects {

namespace {

constexpr int32_t kCountMax = 2147483647;

// The tracking state: 0 before the set-up, 3 after it; active above 2.
constexpr int32_t kTrackingActive = 3;
std::atomic<int32_t> g_status{0};

// Whether times are taken: 0 undecided, 1 on, 2 off (decided once the command line exists).
enum TimingDecision : int32_t { kTimingUndecided = 0, kTimingOn = 1, kTimingOff = 2 };
std::atomic<int32_t> g_timing{kTimingUndecided};

base::ThreadLocalStorage::Slot g_tls_slot;

base::LazyInstanceOf<base::Lock> g_list_lock;

// Guarded by the list lock.
ThreadData* g_all_thread_data_head = nullptr;
// Retired records are linked here through next_retired_ but stay on the main list too, so
// snapshots still show their counts.
ThreadData* g_first_retired_worker = nullptr;
ThreadData* g_first_retired_named = nullptr;
int32_t g_worker_thread_data_creation_count = 0;
int32_t g_incarnation_counter = 0;
int32_t g_cleanup_count = 0;

// The owner thread is the only writer, so a load and a store do without a locked instruction.
void SaturatingIncrement(std::atomic<int32_t>* counter) {
  int32_t value = counter->load(std::memory_order_relaxed);
  // Stops at the maximum instead of wrapping, which keeps the weight in RecordDurations positive.
  if (value != kCountMax) counter->store(value + 1, std::memory_order_relaxed);
}

// Sums wrap where counts stop: 2147483647 plus 1 gives -2147483648.
void WrappingAccumulate(std::atomic<int32_t>* sum, int32_t value) {
  sum->store(base::WrappingAdd(sum->load(std::memory_order_relaxed), value),
             std::memory_order_relaxed);
}

void RaiseMaximum(std::atomic<int32_t>* maximum, int32_t value) {
  if (value > maximum->load(std::memory_order_relaxed)) {
    maximum->store(value, std::memory_order_relaxed);
  }
}

bool TimingEnabled() {
  int32_t decision = g_timing.load(std::memory_order_relaxed);
  if (decision != kTimingUndecided) return decision == kTimingOn;
  // Too early to decide: times are taken for now and nothing is stored, so a later call can still
  // read the switch.
  if (!base::CommandLine::InitializedForCurrentProcess()) return true;
  std::string value =
      base::CommandLine::ForCurrentProcess()->GetSwitchValueASCII("profiler-timing");
  // Only the exact value "0" turns timing off; an absent switch leaves it on.
  decision = value == "0" ? kTimingOff : kTimingOn;
  g_timing.store(decision, std::memory_order_relaxed);
  return decision == kTimingOn;
}

// The acquire load pairs with the release store in InitializeGlobals: a thread that sees tracking
// active also sees the initialized TLS slot.
bool TrackingActive() { return g_status.load(std::memory_order_acquire) >= kTrackingActive; }

}  // namespace

// BirthRecord

BirthRecord::BirthRecord(ThreadData* birth_thread, const base::Location& location)
    : location_(location), birth_thread_(birth_thread), birth_count_(1) {}

// The constructor already counts the first birth, so this serves the second and later ones.
void BirthRecord::RecordBirth() {
  birth_count_.store(base::WrappingAdd(birth_count(), 1), std::memory_order_relaxed);
}

// RunStats

void RunStats::RecordDurations(int32_t queue_duration, int32_t run_duration,
                               uint32_t random_number) {
  SaturatingIncrement(&run_count_);
  SaturatingIncrement(&sample_weight_);
  WrappingAccumulate(&queue_duration_sum_, queue_duration);
  WrappingAccumulate(&run_duration_sum_, run_duration);
  RaiseMaximum(&queue_duration_max_, queue_duration);
  RaiseMaximum(&run_duration_max_, run_duration);
  int32_t weight = sample_weight_.load(std::memory_order_relaxed);
  CHECK_GT(weight, 0);
  // Keeps one roughly uniform sample without storing the runs: the nth run replaces it with a
  // chance of about 1 in n. The first run does so for certain, as any number modulo 1 is 0; at
  // weight 4, 10 leaves the sample alone and 12 replaces it.
  if (random_number % static_cast<uint32_t>(weight) == 0) {
    run_duration_sample_.store(run_duration, std::memory_order_relaxed);
    queue_duration_sample_.store(queue_duration, std::memory_order_relaxed);
  }
}

// Each field is loaded on its own, so a snapshot taken during RecordDurations can mix old and new
// values.
RunStats::Snapshot RunStats::GetSnapshot() const {
  return Snapshot{run_count_.load(std::memory_order_relaxed),
                  sample_weight_.load(std::memory_order_relaxed),
                  run_duration_sum_.load(std::memory_order_relaxed),
                  run_duration_max_.load(std::memory_order_relaxed),
                  run_duration_sample_.load(std::memory_order_relaxed),
                  queue_duration_sum_.load(std::memory_order_relaxed),
                  queue_duration_max_.load(std::memory_order_relaxed),
                  queue_duration_sample_.load(std::memory_order_relaxed)};
}

// ThreadData

size_t ThreadData::LocationHash::operator()(const base::Location& location) const {
  // Joins the low 32 bits of the file name's address with the line number. The text isn't hashed,
  // in step with LocationEqual, which compares addresses too.
  uint64_t key = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(location.file_name())) << 32) |
                 static_cast<uint32_t>(location.line_number());
  return static_cast<size_t>((key * 0x1CAC2F8C3D1CF14Bull + 0x27890000ull) >> 32);
}

bool ThreadData::LocationEqual::operator()(const base::Location& a, const base::Location& b) const {
  return a.line_number() == b.line_number() && a.file_name() == b.file_name();
}

ThreadData::ThreadData(const std::string& name, int32_t worker_thread_number)
    : thread_name_(name), worker_thread_number_(worker_thread_number) {}

void ThreadData::InitializeNamedThread(const std::string& name) {
  InitializeGlobals();
  // A thread that already has a record keeps it, even one that Get made for it as a worker.
  if (g_tls_slot.Get() != nullptr) return;
  // A thread of a name an ended thread had takes over its record: a service that starts and
  // stops its threads again and again keeps one record per name, not one per start.
  ThreadData* record = nullptr;
  {
    base::AutoLock hold(*g_list_lock.Get());
    for (ThreadData** link = &g_first_retired_named; *link; link = &(*link)->next_retired_) {
      if ((*link)->thread_name_ == name) {
        record = *link;
        *link = record->next_retired_;
        record->next_retired_ = nullptr;
        break;
      }
    }
  }
  if (record == nullptr) {
    record = new ThreadData(name, 0);
    record->LinkIntoList();
  }
  g_tls_slot.Set(record);
}

void ThreadData::InitializeGlobals() {
  if (TrackingActive()) return;
  base::AutoLock hold(*g_list_lock.Get());
  // Checked again under the lock, since another thread may have finished the set-up meanwhile.
  if (g_status.load(std::memory_order_relaxed) >= kTrackingActive) return;
  if (!g_tls_slot.initialized()) g_tls_slot.Initialize(&ThreadData::OnThreadExit);
  ++g_incarnation_counter;
  g_status.store(kTrackingActive, std::memory_order_release);
}

// Returns null until tracking is active. A thread that never registered a name is taken for a
// worker: it gets a retired worker's record, with the old name and counts, or a new one such as
// WorkerThread-3.
ThreadData* ThreadData::Get() {
  if (!TrackingActive()) return nullptr;
  if (auto* record = static_cast<ThreadData*>(g_tls_slot.Get())) return record;

  ThreadData* record = nullptr;
  int32_t worker_thread_number = 0;
  {
    base::AutoLock hold(*g_list_lock.Get());
    if (g_first_retired_worker != nullptr) {
      record = g_first_retired_worker;
      g_first_retired_worker = record->next_retired_;
      record->next_retired_ = nullptr;
    } else {
      worker_thread_number = ++g_worker_thread_data_creation_count;
    }
  }
  if (record == nullptr) {
    CHECK_GT(worker_thread_number, 0);
    record = new ThreadData(base::StringPrintf("WorkerThread-%d", worker_thread_number),
                            worker_thread_number);
    record->LinkIntoList();
  }
  g_tls_slot.Set(record);
  return record;
}

// Takes the list lock itself, so callers must have released it. The random number is seeded before
// the record becomes visible to other threads.
void ThreadData::LinkIntoList() {
  random_number_ += static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) / sizeof(*this));
  random_number_ ^= static_cast<uint32_t>(Now().ToMilliseconds());
  base::AutoLock hold(*g_list_lock.Get());
  incarnation_count_for_pool_ = g_incarnation_counter;
  next_ = g_all_thread_data_head;
  g_all_thread_data_head = this;
}

base::TrackedTime ThreadData::Now() {
  if (TimingEnabled() && TrackingActive()) return base::TrackedTime::Now();
  return base::TrackedTime();
}

BirthRecord* ThreadData::RecordBirth(const base::Location& location) {
  if (!TrackingActive()) return nullptr;
  ThreadData* current = Get();
  return current ? current->TallyABirth(location) : nullptr;
}

BirthRecord* ThreadData::TallyABirth(const base::Location& location) {
  if (last_birth_ == nullptr || !LocationEqual()(last_birth_->location(), location)) {
    // Searched without map_lock_, since no other thread inserts here; the insertion below takes it
    // to keep TakeSnapshot out.
    auto found = birth_map_.find(location);
    if (found == birth_map_.end()) {
      auto* birth = new BirthRecord(this, location);
      {
        base::AutoLock hold(map_lock_);
        birth_map_[location] = birth;
      }
      last_birth_ = birth;
      return birth;
    }
    last_birth_ = found->second;
  }
  last_birth_->RecordBirth();
  return last_birth_;
}

// Call it after the stopwatch's Stop, which sets the duration used here. A task without a birth,
// or a stopwatch without a thread record, is not counted.
void ThreadData::RecordRun(const base::TrackingInfo& completed_task,
                           const TaskStopwatch& stopwatch) {
  const BirthRecord* birth = completed_task.birth_tally;
  ThreadData* current = stopwatch.current_thread_data_;
  if (birth == nullptr || current == nullptr) return;

  current->TallyRun(birth, QueueDurationMs(completed_task, stopwatch.StartTime()), stopwatch);
}

// A delayed task's wait starts when it was due, not when it was posted: posted at 100 ms, due at
// 600 and started at 605, it waited 5 ms. The result is 0 if either time is null, as with timing
// off.
int32_t QueueDurationMs(const base::TrackingInfo& task, base::TrackedTime start_of_run) {
  const base::TrackedTime effective_post_time =
      task.delayed_run_time.is_null() ? task.time_posted : base::TrackedTime(task.delayed_run_time);
  if (start_of_run.is_null() || effective_post_time.is_null()) return 0;
  return start_of_run - effective_post_time;
}

void ThreadData::TallyRun(const BirthRecord* birth, int32_t queue_duration,
                          const TaskStopwatch& stopwatch) {
  int32_t run_duration = stopwatch.RunDurationMs();
  // Cheap stirring for the sampling in RecordDurations; the constant changes the number even when
  // both durations are 0.
  random_number_ = (random_number_ + static_cast<uint32_t>(queue_duration) +
                    static_cast<uint32_t>(run_duration) + 2147483647u) ^
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(birth) / sizeof(BirthRecord));
  if (birth != last_run_birth_) {
    auto found = death_map_.find(birth);
    if (found != death_map_.end()) {
      last_run_stats_ = &found->second;
    } else {
      base::AutoLock hold(map_lock_);
      // The address is kept for the next run of the same birth, so entries must stay in place in
      // the map.
      last_run_stats_ = &death_map_[birth];
    }
    last_run_birth_ = birth;
  }
  last_run_stats_->RecordDurations(queue_duration, run_duration, random_number_);
}

bool ThreadData::TrackingStatus() { return TrackingActive(); }

void ThreadData::OnThreadExit(void* thread_data) {
  auto* record = static_cast<ThreadData*>(thread_data);
  base::AutoLock hold(*g_list_lock.Get());
  // A record from an earlier set-up is not offered for reuse.
  if (record->incarnation_count_for_pool_ != g_incarnation_counter) return;
  ++g_cleanup_count;
  ThreadData** retired =
      record->worker_thread_number_ == 0 ? &g_first_retired_named : &g_first_retired_worker;
  // Pushed at the front, so the last record retired is the first one reused.
  record->next_retired_ = *retired;
  *retired = record;
}

ThreadData::ThreadSnapshot ThreadData::TakeSnapshot() const {
  ThreadSnapshot snapshot{thread_name_, worker_thread_number_, {}, {}};
  base::AutoLock hold(map_lock_);
  for (const auto& entry : birth_map_) {
    snapshot.births.push_back(
        {entry.second->location(), thread_name_, entry.second->birth_count()});
  }
  for (const auto& entry : death_map_) {
    // The birth may belong to another thread's record, so the name given is that of the thread
    // that created the task.
    snapshot.runs.push_back({entry.first->location(), entry.first->birth_thread()->thread_name(),
                             entry.second.GetSnapshot()});
  }
  return snapshot;
}

std::vector<ThreadData::ThreadSnapshot> ThreadData::SnapshotForTesting() {
  std::vector<ThreadSnapshot> snapshots;
  if (!TrackingActive()) return snapshots;
  base::AutoLock hold(*g_list_lock.Get());
  for (ThreadData* record = g_all_thread_data_head; record; record = record->next_) {
    snapshots.push_back(record->TakeSnapshot());
  }
  return snapshots;
}

// TaskStopwatch

TaskStopwatch::TaskStopwatch() = default;
TaskStopwatch::~TaskStopwatch() = default;

void TaskStopwatch::Start() {
  start_time_ = ThreadData::Now();
  current_thread_data_ = ThreadData::Get();
  if (current_thread_data_ == nullptr) return;
  // Nested runs on one thread form a stack through parent_, so stopwatches must stop in the
  // reverse order of their start.
  parent_ = current_thread_data_->current_stopwatch_;
  current_thread_data_->current_stopwatch_ = this;
}

void TaskStopwatch::Stop() {
  base::TrackedTime end_time = ThreadData::Now();
  if (!start_time_.is_null() && !end_time.is_null()) wall_duration_ms_ = end_time - start_time_;
  if (current_thread_data_ == nullptr) return;
  current_thread_data_->current_stopwatch_ = parent_;
  if (parent_ == nullptr) return;
  // The parent is charged this stopwatch's whole wall time, nested runs included. With walls of
  // 100, 30 and 10 ms, one inside the other, the run durations are 70, 20 and 10, which add up to
  // 100 with nothing counted twice.
  parent_->excluded_duration_ms_ =
      base::WrappingAdd(parent_->excluded_duration_ms_, wall_duration_ms_);
  parent_ = nullptr;
}

int32_t TaskStopwatch::RunDurationMs() const {
  return base::WrappingSubtract(wall_duration_ms_, excluded_duration_ms_);
}

}  // namespace tracked_objects
