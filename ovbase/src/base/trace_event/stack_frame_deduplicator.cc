/*
 * Writes the frame tree as one JSON object and estimates the memory it takes. Nodes refer to each
 * other by their index in the frame vector, and that index is also the key in the output.
 */
#include "base/trace_event/stack_frame_deduplicator.h"

#include <utility>

#include "base/memory/ref_counted.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace trace_event {

StackFrameDeduplicator::StackFrameDeduplicator() = default;

StackFrameDeduplicator::~StackFrameDeduplicator() = default;

void StackFrameDeduplicator::AppendAsTraceFormat(std::string* out) const {
  out->push_back('{');
  for (size_t i = 0; i < frames_.size(); ++i) {
    if (i > 0) out->push_back(',');
    StringAppendF(out, "\"%zu\":", i);
    scoped_refptr<TracedValue> frame = new TracedValue;
    frame->SetString("name", frames_[i].frame ? frames_[i].frame : "");
    // A root has -1 and gets no parent entry. A frame at index 2 under frame 0 is written under
    // the key "2" with the parent "0", as a string so that it matches the key.
    if (frames_[i].parent_frame_index >= 0) {
      frame->SetString("parent", StringPrintf("%d", frames_[i].parent_frame_index));
    }
    frame->AppendAsTraceFormat(out);
  }
  out->push_back('}');
}

void StackFrameDeduplicator::EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) {
  // Counts the key and value pairs of the maps, not the tree nodes around them.
  const size_t map_entry = sizeof(std::pair<const char*, int32_t>);
  size_t map_entries = roots_.size();
  for (const FrameNode& node : frames_) map_entries += node.children.size();
  const size_t maps_size = map_entry * map_entries;
  // The first size takes the vector's capacity, the second just the frames in use.
  overhead->Add(overhead_type::kStackFrameDeduplicator,
                sizeof(*this) + sizeof(FrameNode) * frames_.capacity() + maps_size,
                sizeof(*this) + sizeof(FrameNode) * frames_.size() + maps_size);
}

}  // namespace trace_event
}  // namespace base
