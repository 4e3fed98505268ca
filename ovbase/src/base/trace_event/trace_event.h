#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/memory/ref_counted_memory.h"
#include "base/trace_event/convertable_to_trace_format.h"

namespace base {
namespace trace_event {

class TraceEventMemoryOverhead;

// The kinds of argument value, one byte each.
enum TraceValueType : unsigned char {
  kTraceValueTypeBool = 1,
  kTraceValueTypeUint = 2,
  kTraceValueTypeInt = 3,
  kTraceValueTypeDouble = 4,
  kTraceValueTypePointer = 5,
  kTraceValueTypeString = 6,
  kTraceValueTypeCopyString = 7,
  kTraceValueTypeConvertable = 8,
};

// Bits of an event's flags.
constexpr uint32_t kTraceEventFlagCopy = 0x001;
constexpr uint32_t kTraceEventFlagMangleId = 0x004;
constexpr uint32_t kTraceEventFlagFlowIn = 0x100;
constexpr uint32_t kTraceEventFlagFlowOut = 0x200;

// One recorded trace event. Texts are borrowed unless the event copied them into its own storage
// (the copy flag, and copied-string arguments).
class TraceEvent {
 public:
  static constexpr int kMaxArgs = 2;

  TraceEvent();
  ~TraceEvent();
  TraceEvent(const TraceEvent&) = delete;
  TraceEvent& operator=(const TraceEvent&) = delete;

  // Keeps at most two arguments; a negative count keeps none. Argument values are raw 8-byte
  // values read by their type; convertable values are used for type 8 only.
  void Initialize(int32_t thread_id, int64_t timestamp_us, int64_t thread_timestamp_us, char phase,
                  const unsigned char* category_group_enabled, const char* name, uint64_t id,
                  uint64_t bind_id, int num_args, const char* const* arg_names,
                  const unsigned char* arg_types, const uint64_t* arg_values,
                  ConvertableToTraceFormat* const* convertable_values, uint32_t flags);
  // Open again, without copied texts or convertables.
  void Reset();
  void UpdateDuration(int64_t now_us, int64_t thread_now_us);
  // Shares the other's copy storage and convertables; thread duration and bind id stay.
  void CopyFrom(const TraceEvent& other);
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead);

  // "name[category], {arg:value, ...}".
  void AppendPrettyPrinted(std::ostringstream* out) const;
  // One event of the JSON trace format: pid, tid, ts, ph, cat, name, args, and the id and
  // durations when it has them.
  void AppendAsJSON(int32_t process_id, std::string* out) const;
  // The JSON text of one argument value; nothing for a convertable.
  static void AppendValueAsJSON(unsigned char type, uint64_t value, std::string* out);

  int64_t timestamp() const { return timestamp_; }
  int64_t thread_timestamp() const { return thread_timestamp_; }
  int64_t duration() const { return duration_; }
  int64_t thread_duration() const { return thread_duration_; }
  uint64_t id() const { return id_; }
  uint64_t bind_id() const { return bind_id_; }
  uint32_t flags() const { return flags_; }
  int32_t thread_id() const { return thread_id_; }
  char phase() const { return phase_; }
  const char* name() const { return name_; }
  const unsigned char* category_group_enabled() const { return category_group_enabled_; }
  const char* arg_name(int i) const { return arg_names_[i]; }
  unsigned char arg_type(int i) const { return arg_types_[i]; }
  uint64_t arg_value(int i) const { return arg_values_[i]; }
  ConvertableToTraceFormat* convertable_value(int i) const { return convertable_values_[i].get(); }
  const RefCountedString* parameter_copy_storage() const { return parameter_copy_storage_.get(); }

 private:
  // The category text and the arguments as "{a:1, b:"x"}", or nothing without arguments.
  void AppendArgs(bool json, std::string* out) const;

  int64_t timestamp_ = 0;
  int64_t thread_timestamp_ = 0;
  int64_t duration_ = -1;
  int64_t thread_duration_ = 0;
  uint64_t id_ = 0;
  uint64_t arg_values_[kMaxArgs] = {0, 0};
  const char* arg_names_[kMaxArgs] = {nullptr, nullptr};
  scoped_refptr<ConvertableToTraceFormat> convertable_values_[kMaxArgs];
  const unsigned char* category_group_enabled_ = nullptr;
  const char* name_ = nullptr;
  scoped_refptr<RefCountedString> parameter_copy_storage_;
  int32_t thread_id_ = 0;
  uint32_t flags_ = 0;
  uint64_t bind_id_ = 0;
  unsigned char arg_types_[kMaxArgs] = {0, 0};
  char phase_ = 'B';
};

}  // namespace trace_event
}  // namespace base
