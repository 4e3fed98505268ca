/*
 * Holds type names with their ids, keyed by address, and writes them into the trace as one JSON
 * object.
 */
#include "base/trace_event/type_name_deduplicator.h"

#include <cstring>
#include <utility>

#include "base/json/string_escape.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

TypeNameDeduplicator::TypeNameDeduplicator() { type_ids_[nullptr] = 0; }

TypeNameDeduplicator::~TypeNameDeduplicator() = default;

void TypeNameDeduplicator::AppendAsTraceFormat(std::string* out) const {
  // Id 0 is written by hand first, so each later entry can start with a comma; the loop skips the
  // null name that stands for it.
  out->append("{\"0\":\"[unknown]\"");
  for (const auto& entry : type_ids_) {
    if (!entry.first) continue;
    StringAppendF(out, ",\"%d\":", entry.second);
    EscapeJsonString(entry.first, static_cast<int32_t>(strlen(entry.first)), true, out);
  }
  out->push_back('}');
}

void TypeNameDeduplicator::EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) {
  overhead->Add(overhead_type::kTypeNameDeduplicator,
                sizeof(*this) + sizeof(std::pair<const char*, int32_t>) * type_ids_.size());
}

}  // namespace trace_event
}  // namespace base
