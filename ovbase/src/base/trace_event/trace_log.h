#pragma once

#include <cstdint>

#include "base/lock.h"
#include "base/message_loop/message_loop.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event_handle.h"

namespace base {
namespace trace_event {

class ConvertableToTraceFormat;

// Bits of a category's flag byte.
constexpr unsigned char kCategoryEnabledForRecording = 1;
constexpr unsigned char kCategoryEnabledForMonitoring = 2;
constexpr unsigned char kCategoryEnabledForEventCallback = 4;
constexpr unsigned char kCategoryEnabledForETWExport = 8;
// What a call site tests before it adds an event.
constexpr unsigned char kCategoryEnabledForAdding =
    kCategoryEnabledForRecording | kCategoryEnabledForEventCallback | kCategoryEnabledForETWExport;

// A call site's read of its category's flag byte. The byte changes while others read it, so it is
// read as a relaxed atomic.
inline unsigned char LoadCategoryFlags(const unsigned char* category_group_enabled) {
  return __atomic_load_n(category_group_enabled, __ATOMIC_RELAXED);
}

// The process-wide trace event recorder and its category registry. Every call site looks its
// category's flag byte up once and adds events only while the byte has a bit set.
class TraceLog {
 public:
  // The registry's size and its fixed slots.
  static constexpr int kMaxCategoryGroups = 100;
  static constexpr int kCategoryTopLevel = 0;
  static constexpr int kCategoryAlreadyShutdown = 1;
  static constexpr int kCategoryCategoriesExhausted = 2;
  static constexpr int kCategoryMetadata = 3;
  static constexpr int kFirstRegisteredCategory = 4;

  // Created on first use; never destroyed.
  static TraceLog* GetInstance();
  // The flag byte of a category group, registering the group when new; never null. Once all slots
  // are taken, new groups get the "categories exhausted" slot, whose byte never changes.
  static const unsigned char* GetCategoryGroupEnabled(const char* category_group);
  static const char* GetCategoryGroupName(const unsigned char* category_group_enabled);

  TraceEventHandle AddTraceEvent(char phase, const unsigned char* category_group_enabled,
                                 const char* name, uint64_t id, uint64_t bind_id, int32_t thread_id,
                                 int64_t timestamp_us, int num_args, const char* const* arg_names,
                                 const unsigned char* arg_types, const uint64_t* arg_values,
                                 ConvertableToTraceFormat* const* convertable_values,
                                 uint32_t flags);
  void UpdateTraceEventDuration(const unsigned char* category_group_enabled, const char* name,
                                TraceEventHandle handle);

  // The id XOR the process id hash.
  uint64_t MangleEventId(uint64_t id) const { return id ^ process_id_hash_; }
  int32_t process_id() const { return process_id_; }
  uint64_t process_id_hash() const { return process_id_hash_; }
  // Tests give the recorder another process id, which the hash follows.
  void SetProcessIdForTesting(int32_t process_id);

  // A thread's buffer of trace events: it lives while its thread's loop does.
  class ThreadLocalEventBuffer : public MessageLoop::DestructionObserver {
   public:
    // Watches the calling thread's loop, when it has one.
    explicit ThreadLocalEventBuffer(TraceLog* trace_log);
    ~ThreadLocalEventBuffer() override;

    // The loop is going away: the buffer goes with it.
    void WillDestroyCurrentMessageLoop() override;

   private:
    TraceLog* trace_log_;
  };

 private:
  enum Mode { DISABLED = 0, RECORDING_MODE = 1, MONITORING_MODE = 2 };

  TraceLog();
  ~TraceLog() = delete;

  // Computes the flag byte of a slot from the mode, the config and the ETW export.
  void UpdateCategoryGroupEnabledFlag(int category_index);

  Lock lock_;
  Mode mode_ = DISABLED;
  uint64_t process_id_hash_ = 0;
  int32_t process_id_ = 0;
  TraceConfig trace_config_;
};

}  // namespace trace_event
}  // namespace base
