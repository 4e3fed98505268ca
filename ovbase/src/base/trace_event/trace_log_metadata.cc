// Disabling, the metadata written at disable, thread names and the console echo.
#include <sstream>

#include "base/strings/string_piece.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_name_registry.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_log.h"
#include "base/trace_event/trace_log_internal.h"
#include "base/win/windows_version.h"

namespace base {
namespace trace_event {

namespace {

constexpr int kThreadColors = 6;

// The last registered name seen on this thread, by address.
thread_local const char* t_last_thread_name = nullptr;

// Fills a slot the caller already holds with a phase 'M' event of one argument; arg_value carries
// an integer or a string's address, as arg_type tells.
void InitializeMetadataEvent(TraceEvent* trace_event, int32_t thread_id, const char* name,
                             const char* arg_name, unsigned char arg_type, uint64_t arg_value) {
  const char* arg_names[1] = {arg_name};
  const unsigned char arg_types[1] = {arg_type};
  const uint64_t arg_values[1] = {arg_value};
  trace_event->Initialize(thread_id, 0, 0, 'M', trace_log_internal::MetadataCategory(), name, 0, 0,
                          1, arg_names, arg_types, arg_values, nullptr, 0);
}

}  // namespace

// Needs lock_ held and returns with it held, but gives it up while the observers run, so state
// read before the call may be stale afterwards. Does nothing when already disabled or when called
// during a notification.
void TraceLog::SetDisabledWhileLocked() {
  if (mode_ == DISABLED || dispatching_to_observer_list_) return;
  mode_ = DISABLED;
  trace_config_.Clear();
  // Comes after the mode and the config are reset, since the flags are computed from both.
  UpdateCategoryGroupEnabledFlags();
  // Metadata goes into the shared chunk without a look at the category flags, so it still gets
  // written with recording already off. Clearing the list next keeps it out of a later trace.
  AddMetadataEventsWhileLocked();
  metadata_events_.clear();

  dispatching_to_observer_list_ = true;
  // A copy, because the list may change while the lock is free. The lock is freed so that an
  // observer can call back into the log without deadlock.
  std::vector<EnabledStateObserver*> observers = enabled_state_observer_list_;
  lock_.Release();
  for (EnabledStateObserver* observer : observers) observer->OnTraceLogDisabled();
  lock_.Acquire();
  dispatching_to_observer_list_ = false;
}

// Each event asks for its own slot, and one that gets none is dropped while the rest still try.
void TraceLog::AddMetadataEventsWhileLocked() {
  for (const auto& metadata_event : metadata_events_) {
    if (TraceEvent* slot = AddEventToSharedChunkWhileLocked(nullptr, false)) {
      slot->CopyFrom(*metadata_event);
    }
  }
  if (TraceEvent* slot = AddEventToSharedChunkWhileLocked(nullptr, false)) {
    InitializeMetadataEvent(slot, 0, "num_cpus", "number", kTraceValueTypeInt,
                            static_cast<uint64_t>(win::OSVersionInfo::GetInstance()->processors()));
  }
  {
    // Taken with lock_ already held, so code holding thread_info_lock_ must not wait for lock_. It
    // also keeps the names' c_str() pointers valid while the events are filled.
    AutoLock thread_info_lock(thread_info_lock_);
    for (const auto& thread_name : thread_names_) {
      // EventToConsoleMessage leaves an empty name behind when it looks up a thread that has none.
      if (thread_name.second.empty()) continue;
      if (TraceEvent* slot = AddEventToSharedChunkWhileLocked(nullptr, false)) {
        InitializeMetadataEvent(
            slot, thread_name.first, "thread_name", "name", kTraceValueTypeCopyString,
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(thread_name.second.c_str())));
      }
    }
  }
  if (buffer_limit_reached_timestamp_ != 0) {
    if (TraceEvent* slot = AddEventToSharedChunkWhileLocked(nullptr, false)) {
      InitializeMetadataEvent(slot, PlatformThread::CurrentId(), "trace_buffer_overflowed",
                              "overflowed_at_ts", kTraceValueTypeInt,
                              static_cast<uint64_t>(buffer_limit_reached_timestamp_));
    }
  }
}

void TraceLog::AddMetadataEvent(const char* name, int num_args, const char* const* arg_names,
                                const unsigned char* arg_types, const uint64_t* arg_values,
                                ConvertableToTraceFormat* const* convertable_values,
                                uint32_t flags) {
  auto trace_event = std::make_unique<TraceEvent>();
  AutoLock lock(lock_);
  trace_event->Initialize(0, 0, 0, 'M', trace_log_internal::MetadataCategory(), name, 0, 0,
                          num_args, arg_names, arg_types, arg_values, convertable_values, flags);
  metadata_events_.push_back(std::move(trace_event));
}

void TraceLog::UpdateThreadName(int32_t thread_id) {
  const char* name = ThreadNameRegistry::GetInstance()->GetName(thread_id);
  // Comparing addresses spares the lock when the name is unchanged; an equal name at another
  // address is still caught by the search below.
  if (name == t_last_thread_name || *name == '\0') return;
  t_last_thread_name = name;
  AutoLock thread_info_lock(thread_info_lock_);
  auto found = thread_names_.find(thread_id);
  if (found == thread_names_.end()) {
    thread_names_[thread_id] = name;
    return;
  }
  // A thread renamed from "A" to "B" is listed as "A,B"; going back to "A" changes nothing, as
  // whole parts are compared.
  std::vector<StringPiece> existing =
      SplitStringPiece(found->second, ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY);
  for (StringPiece part : existing) {
    if (part == StringPiece(name)) return;
  }
  if (!existing.empty()) found->second += ",";
  found->second += name;
}

std::string TraceLog::EventToConsoleMessage(char phase, int64_t timestamp_us,
                                            TraceEvent* trace_event) {
  AutoLock thread_info_lock(thread_info_lock_);
  int32_t thread_id = trace_event ? trace_event->thread_id() : PlatformThread::CurrentId();
  double duration_ms = 0;
  std::stack<int64_t>& start_times = thread_event_start_times_[thread_id];
  if (phase == 'E' && !start_times.empty()) {
    // An end without a recorded begin has nothing to measure from: it shows 0.
    duration_ms = static_cast<double>(timestamp_us - start_times.top()) / 1000.0;
    start_times.pop();
  }
  const std::string& thread_name = thread_names_[thread_id];
  if (thread_colors_.find(thread_name) == thread_colors_.end()) {
    // Worked out before the insertion, so the size doesn't count the new name: the first name gets
    // 1, the sixth 6 and the seventh 1 again.
    int color = static_cast<int>(thread_colors_.size() % kThreadColors) + 1;
    thread_colors_[thread_name] = color;
  }
  std::ostringstream log;
  log << StringPrintf("%s: \x1b[0;3%dm", thread_name.c_str(), thread_colors_[thread_name]);
  // An end was popped above and a begin is pushed only below, so both lines of a pair are indented
  // alike, by the number of events still open around them.
  for (size_t i = 0; i < start_times.size(); ++i) log << "| ";
  if (trace_event) trace_event->AppendPrettyPrinted(&log);
  if (phase == 'E') log << StringPrintf(" (%.3f ms)", duration_ms);
  log << "\x1b[0;m";
  if (phase == 'B') start_times.push(timestamp_us);
  return log.str();
}

}  // namespace trace_event
}  // namespace base
