#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/trace_event/convertable_to_trace_format.h"

namespace base {
namespace trace_event {

// The type names of heap-profiling samples by id, written into the trace as
// {"0": "[unknown]", "<id>": "<name>", ...}.
class TypeNameDeduplicator : public ConvertableToTraceFormat {
 public:
  TypeNameDeduplicator();

  void AppendAsTraceFormat(std::string* out) const override;
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

 private:
  ~TypeNameDeduplicator() override;

  // Type names by address; the null name is id 0.
  std::map<const char*, int32_t> type_ids_;
};

}  // namespace trace_event
}  // namespace base
