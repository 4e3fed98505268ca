/*
 * Holds the handle lookup over chunk slots and the JSON writer, which works on any buffer through
 * its reading interface.
 */
#include "base/trace_event/trace_buffer.h"

#include "base/trace_event/trace_event_handle.h"

namespace base {
namespace trace_event {

TraceEvent* FindEventInChunkSlots(const std::vector<std::unique_ptr<TraceBufferChunk>>& chunks,
                                  TraceEventHandle handle) {
  size_t index = handle.chunk_index();
  if (index >= chunks.size()) return nullptr;
  TraceBufferChunk* chunk = chunks[index].get();
  // A slot is null while its chunk is out with a writer; a different sequence number means the
  // chunk was reused since the handle was made.
  if (!chunk || chunk->seq() != handle.chunk_seq) return nullptr;
  return chunk->GetEventAt(handle.event_index());
}

void AppendTraceBufferAsJSON(TraceBuffer* buffer, int32_t process_id, std::string* out) {
  out->push_back('[');
  bool first = true;
  // Reading moves the buffer's position, so a second call goes on from there instead of starting
  // over.
  while (const TraceBufferChunk* chunk = buffer->NextChunk()) {
    for (size_t i = 0; i < chunk->size(); ++i) {
      if (!first) out->push_back(',');
      first = false;
      chunk->GetEventAt(i)->AppendAsJSON(process_id, out);
    }
  }
  out->push_back(']');
}

}  // namespace trace_event
}  // namespace base
