#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/trace_event/trace_buffer_chunk.h"

namespace base {
namespace trace_event {

struct TraceEventHandle;

// The trace log's store of event chunks. It takes no lock of its own: the trace log calls it under
// its main lock.
class TraceBuffer {
 public:
  virtual ~TraceBuffer() = default;

  // A chunk to fill and its index, or null.
  virtual std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) = 0;
  virtual void ReturnChunk(size_t index, std::unique_ptr<TraceBufferChunk> chunk) = 0;
  virtual bool IsFull() const = 0;
  // Upper bound on the events held.
  virtual size_t Size() const = 0;
  virtual size_t Capacity() const = 0;
  // The event a handle names, while its chunk is stored here and still in the same use.
  virtual TraceEvent* GetEventByHandle(TraceEventHandle handle) = 0;
  // The next stored chunk for reading, or null at the end.
  virtual const TraceBufferChunk* NextChunk() = 0;
  virtual std::unique_ptr<TraceBuffer> CloneForIteration() const = 0;
  virtual void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) = 0;

  // Recycles the oldest returned chunks; never full.
  static std::unique_ptr<TraceBuffer> CreateTraceBufferRingBuffer(size_t max_chunks);
  // Only grows; full at `max_chunks`, though it keeps handing out chunks.
  static std::unique_ptr<TraceBuffer> CreateTraceBufferVectorOfSize(size_t max_chunks);
};

// The event a handle names among a buffer's chunk slots: the slot must hold a chunk in the same
// use (sequence number) as the handle.
TraceEvent* FindEventInChunkSlots(const std::vector<std::unique_ptr<TraceBufferChunk>>& chunks,
                                  TraceEventHandle handle);

// The events of the stored chunks, read from the buffer's reading position on, as a JSON array in
// the trace-event format.
void AppendTraceBufferAsJSON(TraceBuffer* buffer, int32_t process_id, std::string* out);

}  // namespace trace_event
}  // namespace base
