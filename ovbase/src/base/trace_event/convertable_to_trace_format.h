#pragma once

#include <string>

#include "base/memory/ref_counted.h"

namespace base {
namespace trace_event {

class TraceEventMemoryOverhead;

// A trace argument that writes itself as JSON. Its count is atomic: the dump state and metadata
// events share one under two different locks.
class ConvertableToTraceFormat : public RefCountedThreadSafe<ConvertableToTraceFormat> {
 public:
  ConvertableToTraceFormat() = default;
  ConvertableToTraceFormat(const ConvertableToTraceFormat&) = delete;
  ConvertableToTraceFormat& operator=(const ConvertableToTraceFormat&) = delete;

  // Appends the value's JSON form.
  virtual void AppendAsTraceFormat(std::string* out) const = 0;
  virtual void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead);

 protected:
  friend class RefCountedThreadSafe<ConvertableToTraceFormat>;
  virtual ~ConvertableToTraceFormat() = default;
};

}  // namespace trace_event
}  // namespace base
