/*
 * Records trace events into chunks drawn from one trace buffer and finds them again by handle to
 * fill in their duration. A thread with its own event buffer writes to its own chunk; other
 * threads share one chunk under lock_. The category's flag byte decides whether an event goes to
 * the event tracing export, to the buffer or to both, and the options word adds an echo to the
 * console. Methods with WhileLocked in their name expect lock_ to be held already.
 */
#include "base/trace_event/trace_log.h"

#include <unistd.h>

#include "base/at_exit.h"
#include "base/logging.h"
#include "base/threading/platform_thread.h"
#include "base/time.h"
#include "base/trace_event/memory_dump_manager.h"
#include "base/trace_event/pseudo_stack.h"
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_event_etw_export.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log_internal.h"

namespace base {
namespace trace_event {

namespace {

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Sizes are in chunks, not events. A handle has 26 bits for the chunk index, so a buffer must stay
// within 67108864 chunks; the largest here, 8000000, fits.
constexpr size_t kTraceEventVectorBigBufferChunks = 8000000;
constexpr size_t kTraceEventVectorBufferChunks = 4000;
constexpr size_t kTraceEventRingBufferChunks = 1000;
constexpr size_t kMonitorTraceEventBufferChunks = 468;
constexpr size_t kEchoToConsoleTraceEventBufferChunks = 256;

// Holds the instance's address once the value is above kBeingCreated; lower values are creation
// states.
LazyInstance::StateWord g_trace_log_instance{0};

// Set while the thread is inside AddTraceEvent or UpdateTraceEventDuration, so that what they
// call (the error log of the console echo) cannot record into the trace again.
thread_local bool t_inside_trace_event = false;

// Does not nest: the destructor clears the flag whatever it was before. Both users therefore test
// the flag and return before they create one.
class ScopedInsideTraceEvent {
 public:
  ScopedInsideTraceEvent() { t_inside_trace_event = true; }
  ~ScopedInsideTraceEvent() { t_inside_trace_event = false; }
};

// CPU time of the calling thread, or 0 where the platform cannot measure it.
int64_t ThreadNow() {
  return ThreadTicks::IsSupported() ? ThreadTicks::Now().ToInternalValue() : 0;
}

// The order of the tests settles which bit wins when several are set. Options 18 (continuously and
// as much as possible) give the ring of 1000 chunks; options 12 (sampling and echo) give 468 in
// monitoring mode but 256 in recording mode. kRecordUntilFull is not tested, as it is what remains
// at the end.
std::unique_ptr<TraceBuffer> CreateTraceBuffer(uint32_t options, TraceLog::Mode mode) {
  if (options & TraceLog::kRecordContinuously) {
    return TraceBuffer::CreateTraceBufferRingBuffer(kTraceEventRingBufferChunks);
  }
  if ((options & TraceLog::kEnableSampling) && mode == TraceLog::MONITORING_MODE) {
    return TraceBuffer::CreateTraceBufferRingBuffer(kMonitorTraceEventBufferChunks);
  }
  if (options & TraceLog::kEchoToConsole) {
    return TraceBuffer::CreateTraceBufferRingBuffer(kEchoToConsoleTraceEventBufferChunks);
  }
  if (options & TraceLog::kRecordAsMuchAsPossible) {
    return TraceBuffer::CreateTraceBufferVectorOfSize(kTraceEventVectorBigBufferChunks);
  }
  return TraceBuffer::CreateTraceBufferVectorOfSize(kTraceEventVectorBufferChunks);
}

}  // namespace

// static
TraceLog* TraceLog::GetInstance() {
  uintptr_t value = g_trace_log_instance.load(std::memory_order_acquire);
  if (value > LazyInstance::kBeingCreated) return reinterpret_cast<TraceLog*>(value);
  if (LazyInstance::NeedsInstance(&g_trace_log_instance)) {
    TraceLog* instance = new TraceLog;
    // Completed before the registration below, so that a GetInstance call made while registering
    // finds the instance instead of waiting for a creation its own thread has yet to finish.
    LazyInstance::Complete(&g_trace_log_instance, instance, nullptr);
    MemoryDumpManager::GetInstance()->RegisterDumpProvider(instance, "TraceLog", nullptr);
    return instance;
  }
  // Another thread is creating the instance, so this one waits for its result.
  return reinterpret_cast<TraceLog*>(WaitForLazyInstance(&g_trace_log_instance));
}

// Logging is off at this point, and these arguments select the plain vector of 4000 chunks.
TraceLog::TraceLog() : logged_events_(CreateTraceBuffer(kRecordUntilFull, DISABLED)) {
  SetProcessIdForTesting(static_cast<int32_t>(getpid()));
}

TraceLog::~TraceLog() = default;

// Sets the id and its hash together, since MangleEventId uses the hash and the JSON output the id.
// The unsigned product wraps at 64 bits, and as the prime is odd, different ids always give
// different hashes.
void TraceLog::SetProcessIdForTesting(int32_t process_id) {
  process_id_ = process_id;
  // One step of 64-bit FNV-1 over the id, sign-extended.
  process_id_hash_ =
      (kFnvOffsetBasis ^ static_cast<uint64_t>(static_cast<int64_t>(process_id))) * kFnvPrime;
}

TraceEventHandle TraceLog::AddTraceEvent(char phase, const unsigned char* category_group_enabled,
                                         const char* name, uint64_t id, uint64_t bind_id,
                                         int32_t thread_id, int64_t timestamp_us, int num_args,
                                         const char* const* arg_names,
                                         const unsigned char* arg_types, const uint64_t* arg_values,
                                         ConvertableToTraceFormat* const* convertable_values,
                                         uint32_t flags) {
  TraceEventHandle handle;
  // Read once, as the byte can change at any time; every decision below then rests on the same
  // value.
  const unsigned char category_flags = LoadCategoryFlags(category_group_enabled);
  if (!category_flags || t_inside_trace_event) return handle;
  ScopedInsideTraceEvent inside;

  // The XOR keeps equal ids of different processes apart. It happens before the export and the
  // recording, so both get the mangled id. bind_id is changed only for flow events.
  if (flags & kTraceEventFlagMangleId) {
    if (flags & (kTraceEventFlagFlowIn | kTraceEventFlagFlowOut)) bind_id = MangleEventId(bind_id);
    id = MangleEventId(id);
  }
  const int64_t thread_now = ThreadNow();
  // Has to come before the lookup below, which would otherwise miss a buffer created just now. The
  // result is still null for a thread that gets no buffer of its own, and that thread uses the
  // shared chunk.
  EnsureThreadEventBuffer();
  ThreadLocalEventBuffer* thread_buffer = trace_log_internal::CurrentThreadBuffer();
  // The caller may pass another thread's id, and the calling thread's name must not be noted
  // against that one.
  if (thread_id == PlatformThread::CurrentId()) UpdateThreadName(thread_id);

  if (category_flags & kCategoryEnabledForETWExport) {
    TraceEventETWExport::AddEvent(phase, category_group_enabled, name, id, num_args, arg_names,
                                  arg_types, arg_values, convertable_values);
  }

  // An event whose category has only the export bit (8) skips this block and returns the zero
  // handle; with 9 it is both exported and recorded.
  if (category_flags & (kCategoryEnabledForRecording | kCategoryEnabledForMonitoring)) {
    bool lock_taken = false;
    TraceEvent* trace_event = nullptr;
    if (thread_buffer) {
      trace_event = thread_buffer->AddTraceEvent(&handle);
    } else {
      // The lock stays held until the event is initialized and its console line built, because
      // other threads use the same chunk.
      lock_.Acquire();
      lock_taken = true;
      trace_event = AddEventToSharedChunkWhileLocked(&handle, true);
    }
    std::string console_message;
    if (trace_event) {
      trace_event->Initialize(thread_id, timestamp_us, thread_now, phase, category_group_enabled,
                              name, id, bind_id, num_args, arg_names, arg_types, arg_values,
                              convertable_values, flags);
      if (trace_options_.load(std::memory_order_relaxed) & kEchoToConsole) {
        // A complete event is echoed as a begin, since its duration is not known yet;
        // UpdateTraceEventDuration echoes the matching end.
        console_message =
            EventToConsoleMessage(phase == 'X' ? 'B' : phase, timestamp_us, trace_event);
      }
    }
    if (lock_taken) lock_.Release();
    // Logged after the release, so that console output does not keep other threads waiting for
    // lock_.
    if (!console_message.empty()) LOG(ERROR) << console_message;
  }

  if (PseudoStack::IsCaptureEnabled()) {
    if (phase == 'B' || phase == 'X') {
      PseudoStack::PushFrame(name);
    } else if (phase == 'E') {
      PseudoStack::PopFrame();
    }
  }
  return handle;
}

void TraceLog::UpdateTraceEventDuration(const unsigned char* category_group_enabled,
                                        const char* name, TraceEventHandle handle) {
  const unsigned char category_flags = LoadCategoryFlags(category_group_enabled);
  if (!category_flags || t_inside_trace_event) return;
  ScopedInsideTraceEvent inside;

  // Both clocks are read before the export, the lookup and any wait for the lock, so that this
  // work does not lengthen the measured duration.
  const int64_t thread_now = ThreadNow();
  const int64_t now = TimeTicks::Now().ToInternalValue();
  if (category_flags & kCategoryEnabledForETWExport) {
    TraceEventETWExport::AddCompleteEndEvent(name);
  }
  if (!(category_flags & kCategoryEnabledForRecording)) return;

  bool lock_taken = false;
  // May return with lock_ held, in which case the event lies outside this thread's own chunk and
  // the lock must be kept until the last use of it below. A null result means the event cannot be
  // found any more, and its duration is dropped.
  TraceEvent* trace_event = GetEventByHandleInternal(handle, &lock_taken);
  if (trace_event) trace_event->UpdateDuration(now, thread_now);
  std::string console_message;
  if (trace_options_.load(std::memory_order_relaxed) & kEchoToConsole)
    console_message = EventToConsoleMessage('E', now, trace_event);
  if (PseudoStack::IsCaptureEnabled()) PseudoStack::PopFrame();
  if (lock_taken) lock_.Release();
  if (!console_message.empty()) LOG(ERROR) << console_message;
}

// Hands out the next slot of the shared chunk, first exchanging a full chunk for a new one.
// Returns null, leaving the handle alone, when the buffer has no chunk to give.
TraceEvent* TraceLog::AddEventToSharedChunkWhileLocked(TraceEventHandle* handle,
                                                       bool check_buffer_full) {
  if (thread_shared_chunk_ && thread_shared_chunk_->IsFull()) {
    logged_events_->ReturnChunk(thread_shared_chunk_index_, std::move(thread_shared_chunk_));
  }
  if (!thread_shared_chunk_) {
    thread_shared_chunk_ = logged_events_->GetChunk(&thread_shared_chunk_index_);
    // Checked only when a chunk was asked for, not for each event. The check can switch recording
    // off, so callers that must not cause this pass false.
    if (check_buffer_full) CheckIfBufferIsFullWhileLocked();
  }
  if (!thread_shared_chunk_) return nullptr;
  size_t event_index = 0;
  TraceEvent* trace_event = thread_shared_chunk_->AddTraceEvent(&event_index);
  // Chunk 3 and event 2 are packed as 3 + 2 * 67108864 = 134217731. The sequence number tells this
  // use of the chunk from later ones at the same index.
  if (handle) {
    *handle = TraceEventHandle::Make(thread_shared_chunk_->seq(), thread_shared_chunk_index_,
                                     event_index);
  }
  return trace_event;
}

void TraceLog::CheckIfBufferIsFullWhileLocked() {
  if (!logged_events_->IsFull()) return;
  // Only the first time the limit is reached is kept; later calls find a nonzero value and leave
  // it.
  if (buffer_limit_reached_timestamp_ == 0) {
    buffer_limit_reached_timestamp_ = TimeTicks::Now().ToInternalValue();
  }
  SetDisabledWhileLocked();
}

// Looks in the thread's own chunk first, which needs no lock, then in the shared chunk and last in
// the buffer. When it sets `*lock_taken`, the caller has to release lock_ after using the event.
TraceEvent* TraceLog::GetEventByHandleInternal(TraceEventHandle handle, bool* lock_taken) {
  if (handle.chunk_seq == 0) return nullptr;
  if (ThreadLocalEventBuffer* thread_buffer = trace_log_internal::CurrentThreadBuffer()) {
    if (TraceEvent* found = thread_buffer->GetEventByHandle(handle)) return found;
  }
  if (!*lock_taken) {
    lock_.Acquire();
    *lock_taken = true;
  }
  // The shared chunk is checked out of the buffer, so its index is answered here and not passed
  // on. A handle with sequence number 5 finds nothing once the chunk at that index has number 9,
  // which keeps a late update from changing an unrelated event.
  if (thread_shared_chunk_ && handle.chunk_index() == thread_shared_chunk_index_) {
    return handle.chunk_seq == thread_shared_chunk_->seq()
               ? thread_shared_chunk_->GetEventAt(handle.event_index())
               : nullptr;
  }
  return logged_events_->GetEventByHandle(handle);
}

TraceConfig TraceLog::GetCurrentTraceConfig() {
  AutoLock lock(lock_);
  return trace_config_;
}

// An observer that is not in the list is ignored. One that was added twice loses only its first
// entry.
void TraceLog::RemoveEnabledStateObserver(EnabledStateObserver* observer) {
  AutoLock lock(lock_);
  auto found =
      std::find(enabled_state_observer_list_.begin(), enabled_state_observer_list_.end(), observer);
  if (found != enabled_state_observer_list_.end()) enabled_state_observer_list_.erase(found);
}

void TraceLog::AddEnabledStateObserverForTesting(EnabledStateObserver* observer) {
  AutoLock lock(lock_);
  // The list holds plain pointers and does not own the observers.
  enabled_state_observer_list_.push_back(observer);
}

bool TraceLog::IsEnabled() {
  AutoLock lock(lock_);
  return mode_ != DISABLED;
}

void TraceLog::SetEnabledForTesting(const TraceConfig& config, Mode mode, uint32_t options) {
  std::vector<EnabledStateObserver*> observers;
  {
    AutoLock lock(lock_);
    // Config and mode are stored first, because the flag bytes are computed from them. The buffer
    // is not rebuilt for the new options; SetTraceBufferForTesting replaces it.
    trace_config_ = config;
    mode_ = mode;
    trace_options_.store(options, std::memory_order_relaxed);
    UpdateCategoryGroupEnabledFlags();
    observers = enabled_state_observer_list_;
  }
  // Called on a copy of the list and without lock_, so that an observer can call methods that take
  // the lock, such as IsEnabled.
  for (EnabledStateObserver* observer : observers) observer->OnTraceLogEnabled();
}

void TraceLog::SetDisabledForTesting() {
  AutoLock lock(lock_);
  SetDisabledWhileLocked();
}

void TraceLog::SetTraceBufferForTesting(std::unique_ptr<TraceBuffer> buffer) {
  AutoLock lock(lock_);
  // The shared chunk and its index belong to the old buffer, so the chunk is dropped, with its
  // events, before the buffer changes.
  thread_shared_chunk_.reset();
  logged_events_ = std::move(buffer);
}

std::string TraceLog::ReadBufferAsJSONForTesting() {
  AutoLock lock(lock_);
  if (thread_shared_chunk_) {
    logged_events_->ReturnChunk(thread_shared_chunk_index_, std::move(thread_shared_chunk_));
  }
  // Only the calling thread's chunk can be reached here; events in chunks that other threads still
  // hold are not in the result.
  if (ThreadLocalEventBuffer* thread_buffer = trace_log_internal::CurrentThreadBuffer()) {
    thread_buffer->ReturnChunkWhileLocked();
  }
  std::string json;
  AppendTraceBufferAsJSON(logged_events_.get(), process_id_, &json);
  return json;
}

// Stays 0 until the buffer has been found full.
int64_t TraceLog::buffer_limit_reached_timestamp_for_testing() {
  AutoLock lock(lock_);
  return buffer_limit_reached_timestamp_;
}

bool TraceLog::OnMemoryDump(const MemoryDumpArgs&, ProcessDump* process_dump) {
  TraceEventMemoryOverhead overhead;
  overhead.Add(overhead_type::kTraceLog, sizeof(*this));
  {
    // The lock covers only the walk over the buffer and the metadata events; the dumps are written
    // after it is released.
    AutoLock lock(lock_);
    if (logged_events_) logged_events_->EstimateTraceMemoryOverhead(&overhead);
    for (auto& metadata_event : metadata_events_) {
      metadata_event->EstimateTraceMemoryOverhead(&overhead);
    }
  }
  // Comes last, so that the table is measured with the entries of all other types already in it.
  overhead.AddSelf();
  overhead.DumpInto("tracing/main_trace_log", process_dump);
  return true;
}

}  // namespace trace_event
}  // namespace base
