/*
 * Adds a complete event when a scope opens and sets its duration when the scope closes. The handle
 * returned by the trace log links the two steps, and the category byte is read afresh at each,
 * since it may change in between.
 */
#include "base/trace_event/scoped_trace_event.h"

#include "base/threading/platform_thread.h"
#include "base/time.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

ScopedTraceEvent::ScopedTraceEvent(const unsigned char* category_group_enabled, const char* name,
                                   uint64_t id, int num_args, const char* const* arg_names,
                                   const unsigned char* arg_types, const uint64_t* arg_values,
                                   uint32_t flags)
    : category_group_enabled_(category_group_enabled), name_(name) {
  // On this early return the handle keeps its default state.
  if (!(LoadCategoryFlags(category_group_enabled) & kCategoryEnabledForAdding)) return;
  // A flow event carries its id as the bind id too, which binds its two ends.
  const bool flow = (flags & (kTraceEventFlagFlowIn | kTraceEventFlagFlowOut)) != 0;
  handle_ = TraceLog::GetInstance()->AddTraceEvent(
      'X', category_group_enabled, name, id, flow ? id : 0, PlatformThread::CurrentId(),
      TimeTicks::Now().ToInternalValue(), num_args, arg_names, arg_types, arg_values, nullptr,
      flags);
}

ScopedTraceEvent::~ScopedTraceEvent() {
  // Any set bit passes here, while the constructor needs the adding bit, so the update can also
  // run with a handle that no event was stored in.
  if (LoadCategoryFlags(category_group_enabled_) != 0) {
    TraceLog::GetInstance()->UpdateTraceEventDuration(category_group_enabled_, name_, handle_);
  }
}

}  // namespace trace_event
}  // namespace base
