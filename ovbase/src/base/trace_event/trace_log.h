#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stack>
#include <string>
#include <vector>

#include "base/lock.h"
#include "base/message_loop/message_loop.h"
#include "base/trace_event/memory_dump_provider.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event_handle.h"

namespace base {
namespace trace_event {

class ConvertableToTraceFormat;
class TraceBuffer;
class TraceBufferChunk;
class TraceEvent;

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
// category's flag byte up once and adds events only while the byte has a bit set; nothing in the
// product turns recording on, so the bytes stay 0.
class TraceLog : public MemoryDumpProvider {
 public:
  // The registry's size and its fixed slots.
  static constexpr int kMaxCategoryGroups = 100;
  static constexpr int kCategoryTopLevel = 0;
  static constexpr int kCategoryAlreadyShutdown = 1;
  static constexpr int kCategoryCategoriesExhausted = 2;
  static constexpr int kCategoryMetadata = 3;
  static constexpr int kFirstRegisteredCategory = 4;

  enum Mode { DISABLED = 0, RECORDING_MODE = 1, MONITORING_MODE = 2 };

  // Bits of the trace options word.
  static constexpr uint32_t kRecordUntilFull = 1;
  static constexpr uint32_t kRecordContinuously = 2;
  static constexpr uint32_t kEnableSampling = 4;
  static constexpr uint32_t kEchoToConsole = 8;
  static constexpr uint32_t kRecordAsMuchAsPossible = 16;

  // Told when recording starts and stops.
  class EnabledStateObserver {
   public:
    virtual ~EnabledStateObserver() = default;
    virtual void OnTraceLogEnabled() = 0;
    virtual void OnTraceLogDisabled() = 0;
  };

  // Created on first use; never destroyed.
  static TraceLog* GetInstance();
  // The flag byte of a category group, registering the group when new; never null. Once all slots
  // are taken, new groups get the "categories exhausted" slot, whose byte never changes.
  static const unsigned char* GetCategoryGroupEnabled(const char* category_group);
  static const char* GetCategoryGroupName(const unsigned char* category_group_enabled);

  // Records an event of a category whose byte is set; the handle finds it again (zero when
  // nothing was recorded). At most two arguments are kept.
  TraceEventHandle AddTraceEvent(char phase, const unsigned char* category_group_enabled,
                                 const char* name, uint64_t id, uint64_t bind_id, int32_t thread_id,
                                 int64_t timestamp_us, int num_args, const char* const* arg_names,
                                 const unsigned char* arg_types, const uint64_t* arg_values,
                                 ConvertableToTraceFormat* const* convertable_values,
                                 uint32_t flags);
  // Closes a complete event.
  void UpdateTraceEventDuration(const unsigned char* category_group_enabled, const char* name,
                                TraceEventHandle handle);
  // Keeps a metadata event until recording is next disabled, when it is written.
  void AddMetadataEvent(const char* name, int num_args, const char* const* arg_names,
                        const unsigned char* arg_types, const uint64_t* arg_values,
                        ConvertableToTraceFormat* const* convertable_values, uint32_t flags);
  TraceConfig GetCurrentTraceConfig();
  void RemoveEnabledStateObserver(EnabledStateObserver* observer);
  // Gives the calling thread its own event buffer when it runs a message loop.
  void EnsureThreadEventBuffer();

  // The id XOR the process id hash.
  uint64_t MangleEventId(uint64_t id) const { return id ^ process_id_hash_; }
  int32_t process_id() const { return process_id_; }
  uint64_t process_id_hash() const { return process_id_hash_; }
  bool IsEnabled();

  bool OnMemoryDump(const MemoryDumpArgs& args, ProcessDump* process_dump) override;

  // Tests switch recording on and off, replace the buffer, add observers and read the events.
  void SetProcessIdForTesting(int32_t process_id);
  void SetEnabledForTesting(const TraceConfig& config, Mode mode, uint32_t options);
  void SetDisabledForTesting();
  void SetTraceBufferForTesting(std::unique_ptr<TraceBuffer> buffer);
  void AddEnabledStateObserverForTesting(EnabledStateObserver* observer);
  // The events in the buffer as a JSON array; the shared chunk and the calling thread's chunk are
  // given back to the buffer first.
  std::string ReadBufferAsJSONForTesting();
  int64_t buffer_limit_reached_timestamp_for_testing();

  // A thread's buffer of trace events: it lives while its thread's loop does.
  class ThreadLocalEventBuffer : public MessageLoop::DestructionObserver,
                                 public MemoryDumpProvider {
   public:
    // Watches the calling thread's loop, when it has one, and reports its memory.
    explicit ThreadLocalEventBuffer(TraceLog* trace_log);
    ~ThreadLocalEventBuffer() override;

    // An event slot in the thread's chunk, exchanging a full chunk under the main lock.
    TraceEvent* AddTraceEvent(TraceEventHandle* handle);
    // The event, when the handle names this buffer's chunk.
    TraceEvent* GetEventByHandle(TraceEventHandle handle);
    // Gives the chunk back to the trace buffer; the main lock is held.
    void ReturnChunkWhileLocked();

    // The loop is going away: the buffer goes with it.
    void WillDestroyCurrentMessageLoop() override;
    bool OnMemoryDump(const MemoryDumpArgs& args, ProcessDump* process_dump) override;

   private:
    TraceLog* trace_log_;
    std::unique_ptr<TraceBufferChunk> chunk_;
    size_t chunk_index_ = 0;
  };

 private:
  TraceLog();
  ~TraceLog() override;

  // Computes the flag byte of one slot, or of all, from the mode, the config and the ETW export.
  void UpdateCategoryGroupEnabledFlag(int category_index);
  void UpdateCategoryGroupEnabledFlags();

  // An event slot from the shared chunk; the main lock is held.
  TraceEvent* AddEventToSharedChunkWhileLocked(TraceEventHandle* handle, bool check_buffer_full);
  void CheckIfBufferIsFullWhileLocked();
  // Takes the main lock itself when it needs it and says so in `*lock_taken`.
  TraceEvent* GetEventByHandleInternal(TraceEventHandle handle, bool* lock_taken);
  void SetDisabledWhileLocked();
  void AddMetadataEventsWhileLocked();
  // Notes the calling thread's registered name against its id.
  void UpdateThreadName(int32_t thread_id);
  // One console line; the thread-info lock is taken inside.
  std::string EventToConsoleMessage(char phase, int64_t timestamp_us, TraceEvent* trace_event);

  Lock lock_;
  Lock thread_info_lock_;
  Mode mode_ = DISABLED;
  std::unique_ptr<TraceBuffer> logged_events_;
  std::vector<std::unique_ptr<TraceEvent>> metadata_events_;
  bool dispatching_to_observer_list_ = false;
  std::vector<EnabledStateObserver*> enabled_state_observer_list_;
  std::map<int32_t, std::string> thread_names_;
  std::map<int32_t, std::stack<int64_t>> thread_event_start_times_;
  std::map<std::string, int> thread_colors_;
  int64_t buffer_limit_reached_timestamp_ = 0;
  uint64_t process_id_hash_ = 0;
  int32_t process_id_ = 0;
  // Read by recording threads without the main lock.
  std::atomic<uint32_t> trace_options_{kRecordUntilFull};
  TraceConfig trace_config_;
  std::unique_ptr<TraceBufferChunk> thread_shared_chunk_;
  size_t thread_shared_chunk_index_ = 0;
};

}  // namespace trace_event
}  // namespace base
