#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "base/trace_event/trace_buffer.h"

namespace base {
namespace trace_event {

// Chunks that only accumulate: each hand-out takes a new slot (sequence number = slot + 1) and a
// returned chunk stays in its slot for good.
class TraceBufferVector : public TraceBuffer {
 public:
  explicit TraceBufferVector(size_t max_chunks);
  ~TraceBufferVector() override;

  // Never null, even past the limit.
  std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) override;
  void ReturnChunk(size_t index, std::unique_ptr<TraceBufferChunk> chunk) override;
  bool IsFull() const override { return chunks_.size() >= max_chunks_; }
  size_t Size() const override { return chunks_.size() * TraceBufferChunk::kTraceBufferChunkSize; }
  size_t Capacity() const override { return max_chunks_ * TraceBufferChunk::kTraceBufferChunkSize; }
  TraceEvent* GetEventByHandle(TraceEventHandle handle) override;
  const TraceBufferChunk* NextChunk() override;
  std::unique_ptr<TraceBuffer> CloneForIteration() const override;
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

 private:
  size_t in_flight_chunk_count_ = 0;
  size_t current_iteration_index_ = 0;
  size_t max_chunks_;
  std::vector<std::unique_ptr<TraceBufferChunk>> chunks_;
};

}  // namespace trace_event
}  // namespace base
