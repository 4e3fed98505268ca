#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/trace_event/convertable_to_trace_format.h"

namespace base {
namespace trace_event {

// The stack frames of heap-profiling samples as a tree, written into the trace as
// {"<index>": {"name": ..., "parent": "<index>"}, ...}.
class StackFrameDeduplicator : public ConvertableToTraceFormat {
 public:
  struct FrameNode {
    const char* frame;
    int32_t parent_frame_index;  // -1 for a root
    std::map<const char*, int32_t> children;
  };

  StackFrameDeduplicator();

  void AppendAsTraceFormat(std::string* out) const override;
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

 private:
  ~StackFrameDeduplicator() override;

  std::map<const char*, int32_t> roots_;
  std::vector<FrameNode> frames_;
};

}  // namespace trace_event
}  // namespace base
