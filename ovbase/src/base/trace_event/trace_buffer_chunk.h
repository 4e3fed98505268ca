#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/trace_event/trace_event.h"

namespace base {
namespace trace_event {

class TraceEventMemoryOverhead;

// 64 events handed to one writer at a time. The sequence number (never 0) tells a handle into an
// earlier use of the chunk from one into this use.
class TraceBufferChunk {
 public:
  static constexpr size_t kTraceBufferChunkSize = 64;

  explicit TraceBufferChunk(uint32_t seq);
  ~TraceBufferChunk();
  TraceBufferChunk(const TraceBufferChunk&) = delete;
  TraceBufferChunk& operator=(const TraceBufferChunk&) = delete;

  // Empties the chunk for a new use under a new sequence number.
  void Reset(uint32_t new_seq);
  // The next free event; the caller checks IsFull first.
  TraceEvent* AddTraceEvent(size_t* event_index);
  bool IsFull() const { return next_free_ == kTraceBufferChunkSize; }
  size_t size() const { return next_free_; }
  uint32_t seq() const { return seq_; }
  TraceEvent* GetEventAt(size_t index) { return &chunk_[index]; }
  const TraceEvent* GetEventAt(size_t index) const { return &chunk_[index]; }
  // A copy of the used events sharing their texts; no cached estimate.
  std::unique_ptr<TraceBufferChunk> Clone() const;
  // Events estimated once are kept in a cache, so repeated estimates count each event once.
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead);

 private:
  size_t next_free_ = 0;
  std::unique_ptr<TraceEventMemoryOverhead> cached_overhead_estimate_;
  TraceEvent chunk_[kTraceBufferChunkSize];
  uint32_t seq_;
};

}  // namespace trace_event
}  // namespace base
