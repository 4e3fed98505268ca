#pragma once

#include <cstdint>

#include "base/message_loop/message_loop.h"

namespace base {
namespace trace_event {

class ConvertableToTraceFormat;

// What a trace call site holds to complete its event later. The zero handle finds no event.
struct TraceEventHandle {
  uint32_t chunk_seq = 0;
  uint32_t chunk_index_and_event_index = 0;
};

// The trace event recorder. Tracing is never enabled in this build: every category's flag byte
// reads 0, so call sites add no events.
class TraceLog {
 public:
  static TraceLog* GetInstance();
  // The flag byte of a category group; never null.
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
  TraceLog() = default;
};

}  // namespace trace_event
}  // namespace base
