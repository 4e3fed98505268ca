#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/trace_event/trace_buffer.h"

namespace base {
namespace trace_event {

// Chunks recycled oldest first: a queue holds the index of every chunk not handed out, and a chunk
// handed out again is reset under the next sequence number.
class TraceBufferRingBuffer : public TraceBuffer {
 public:
  explicit TraceBufferRingBuffer(size_t max_chunks);
  ~TraceBufferRingBuffer() override;

  // Null when every chunk is handed out.
  std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) override;
  void ReturnChunk(size_t index, std::unique_ptr<TraceBufferChunk> chunk) override;
  bool IsFull() const override { return false; }
  size_t Size() const override { return chunks_.size() * TraceBufferChunk::kTraceBufferChunkSize; }
  size_t Capacity() const override { return max_chunks_ * TraceBufferChunk::kTraceBufferChunkSize; }
  TraceEvent* GetEventByHandle(TraceEventHandle handle) override;
  const TraceBufferChunk* NextChunk() override;
  std::unique_ptr<TraceBuffer> CloneForIteration() const override;
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

 private:
  // A read-only copy of the queued chunks, for reading while recording goes on.
  class ClonedTraceBuffer : public TraceBuffer {
   public:
    ClonedTraceBuffer();
    ~ClonedTraceBuffer() override;

    std::unique_ptr<TraceBufferChunk> GetChunk(size_t* index) override;
    void ReturnChunk(size_t index, std::unique_ptr<TraceBufferChunk> chunk) override;
    bool IsFull() const override { return false; }
    size_t Size() const override { return 0; }
    size_t Capacity() const override { return 0; }
    TraceEvent* GetEventByHandle(TraceEventHandle handle) override;
    const TraceBufferChunk* NextChunk() override;
    std::unique_ptr<TraceBuffer> CloneForIteration() const override;
    void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

    size_t current_iteration_index = 0;
    std::vector<std::unique_ptr<TraceBufferChunk>> chunks;
  };

  size_t QueueIndexNext(size_t index) const;

  size_t max_chunks_;
  std::vector<std::unique_ptr<TraceBufferChunk>> chunks_;
  std::unique_ptr<size_t[]> recyclable_chunks_queue_;
  size_t queue_head_ = 0;
  size_t queue_tail_;
  size_t current_iteration_index_ = 0;
  uint32_t current_chunk_seq_ = 1;
};

}  // namespace trace_event
}  // namespace base
