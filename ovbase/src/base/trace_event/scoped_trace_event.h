// The complete ('X') trace event of one call site of the base runtime, open for the site's scope.
#pragma once

#include <cstdint>

#include "base/trace_event/trace_event_handle.h"

namespace base {
namespace trace_event {

// Added on the calling thread when the category's byte is on for adding; closed (its duration
// set) at the end of the scope while the byte is non-zero. At most two arguments are kept.
class ScopedTraceEvent {
 public:
  ScopedTraceEvent(const unsigned char* category_group_enabled, const char* name, uint64_t id,
                   int num_args, const char* const* arg_names, const unsigned char* arg_types,
                   const uint64_t* arg_values, uint32_t flags);
  ~ScopedTraceEvent();
  ScopedTraceEvent(const ScopedTraceEvent&) = delete;
  ScopedTraceEvent& operator=(const ScopedTraceEvent&) = delete;

 private:
  const unsigned char* category_group_enabled_;
  const char* name_;
  TraceEventHandle handle_;
};

}  // namespace trace_event
}  // namespace base
