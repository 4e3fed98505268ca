/*
 * Supplies the default memory estimate, which counts the base object alone; a subclass holding
 * more must override it to be counted.
 */
#include "base/trace_event/convertable_to_trace_format.h"

#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

void ConvertableToTraceFormat::EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) {
  overhead->Add(overhead_type::kConvertableUnknown, sizeof(ConvertableToTraceFormat));
}

}  // namespace trace_event
}  // namespace base
