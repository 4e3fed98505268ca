/*
 * Hands out trace chunks from a growing vector of slots and takes each one back into its own slot.
 * The index set by GetChunk is the key for ReturnChunk, and reading goes over the same slots. The
 * limit shows through IsFull but is not enforced here, so a caller that wants a bound must check
 * it before each hand-out.
 */
#include "base/trace_event/trace_buffer_vector.h"

#include "base/logging.h"
#include "base/trace_event/trace_event_handle.h"
#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

TraceBufferVector::TraceBufferVector(size_t max_chunks) : max_chunks_(max_chunks) {
  if (max_chunks > 0) chunks_.reserve(max_chunks);
}

TraceBufferVector::~TraceBufferVector() = default;

std::unique_ptr<TraceBufferChunk> TraceBufferVector::GetChunk(size_t* index) {
  *index = chunks_.size();
  // The null entry claims the slot at once, so chunks out at the same time get different indexes
  // and can come back in any order.
  chunks_.push_back(nullptr);
  ++in_flight_chunk_count_;
  return std::make_unique<TraceBufferChunk>(static_cast<uint32_t>(*index) + 1);
}

void TraceBufferVector::ReturnChunk(size_t index, std::unique_ptr<TraceBufferChunk> chunk) {
  if (index >= chunks_.size()) return;  // not one of ours: the chunk goes
  --in_flight_chunk_count_;
  chunks_[index] = std::move(chunk);
}

TraceEvent* TraceBufferVector::GetEventByHandle(TraceEventHandle handle) {
  return FindEventInChunkSlots(chunks_, handle);
}

const TraceBufferChunk* TraceBufferVector::NextChunk() {
  // Null slots stand for chunks not yet returned and are skipped. The cursor is not rewound, so
  // the buffer is read through once.
  while (current_iteration_index_ < chunks_.size()) {
    const TraceBufferChunk* chunk = chunks_[current_iteration_index_++].get();
    if (chunk) return chunk;
  }
  return nullptr;
}

std::unique_ptr<TraceBuffer> TraceBufferVector::CloneForIteration() const {
  LOG(ERROR) << "NOT IMPLEMENTED";
  return nullptr;
}

void TraceBufferVector::EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) {
  const size_t object_size = sizeof(*this);
  overhead->Add(overhead_type::kTraceBufferVector,
                object_size + max_chunks_ * sizeof(TraceBufferChunk*),
                object_size + chunks_.size() * sizeof(TraceBufferChunk*));
  for (const auto& chunk : chunks_) {
    if (chunk) chunk->EstimateTraceMemoryOverhead(overhead);
  }
}

std::unique_ptr<TraceBuffer> TraceBuffer::CreateTraceBufferVectorOfSize(size_t max_chunks) {
  return std::make_unique<TraceBufferVector>(max_chunks);
}

}  // namespace trace_event
}  // namespace base
