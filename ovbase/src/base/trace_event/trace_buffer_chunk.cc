/*
 * Fills a fixed array of events from the front, with the next free index marking the used part.
 * Resetting, cloning and estimating work on that part alone. The memory estimate is cached and
 * extended as events are added, and a reset drops it together with the events it counted.
 */
#include "base/trace_event/trace_buffer_chunk.h"

#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

TraceBufferChunk::TraceBufferChunk(uint32_t seq) : seq_(seq) {}

TraceBufferChunk::~TraceBufferChunk() = default;

void TraceBufferChunk::Reset(uint32_t new_seq) {
  for (size_t i = 0; i < next_free_; ++i) chunk_[i].Reset();
  next_free_ = 0;
  seq_ = new_seq;
  cached_overhead_estimate_.reset();
}

TraceEvent* TraceBufferChunk::AddTraceEvent(size_t* event_index) {
  *event_index = next_free_++;
  return &chunk_[*event_index];
}

std::unique_ptr<TraceBufferChunk> TraceBufferChunk::Clone() const {
  auto clone = std::make_unique<TraceBufferChunk>(seq_);
  clone->next_free_ = next_free_;
  for (size_t i = 0; i < next_free_; ++i) clone->chunk_[i].CopyFrom(chunk_[i]);
  return clone;
}

void TraceBufferChunk::EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) {
  if (!cached_overhead_estimate_) {
    cached_overhead_estimate_ = std::make_unique<TraceEventMemoryOverhead>();
    cached_overhead_estimate_->Add(overhead_type::kTraceBufferChunk,
                                   sizeof(*this) - sizeof(chunk_));
  }
  // The count of events already in the cache is also the index of the first one not yet counted:
  // with 10 counted and 25 used, the loop below adds 10 to 24.
  size_t estimated = cached_overhead_estimate_->GetCount(overhead_type::kTraceEvent);
  if (IsFull() && estimated == kTraceBufferChunkSize) {
    overhead->Update(*cached_overhead_estimate_);
    return;
  }
  for (size_t i = estimated; i < next_free_; ++i) {
    chunk_[i].EstimateTraceMemoryOverhead(cached_overhead_estimate_.get());
  }
  // The cache's own size is added once, since a full chunk with 64 counted events returns above.
  // Unused slots go to the caller's total instead of the cache because their number shrinks: 25
  // used leaves 39.
  if (IsFull()) {
    cached_overhead_estimate_->AddSelf();
  } else {
    overhead->Add(overhead_type::kTraceEventUnused,
                  (kTraceBufferChunkSize - next_free_) * sizeof(TraceEvent));
  }
  overhead->Update(*cached_overhead_estimate_);
}

}  // namespace trace_event
}  // namespace base
