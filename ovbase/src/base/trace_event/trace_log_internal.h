#pragma once

// What the trace log's files share; nothing outside the trace log includes this.
namespace base {
namespace trace_event {

class TraceLog;

namespace trace_log_internal {

// The calling thread's event buffer, or null.
TraceLog::ThreadLocalEventBuffer* CurrentThreadBuffer();
void SetCurrentThreadBuffer(TraceLog::ThreadLocalEventBuffer* buffer);
// The flag byte of the "__metadata" slot.
const unsigned char* MetadataCategory();

}  // namespace trace_log_internal
}  // namespace trace_event
}  // namespace base
