/*
 * Recycles a fixed number of chunks through a circular queue of chunk indices. Taking a chunk pops
 * the head and moves the chunk out of its slot; returning it refills the slot and pushes the index
 * at the tail, so the queue runs from the oldest returned chunk to the newest. Reading walks the
 * queue from head to tail without removing anything. A clone copies the queued chunks into a plain
 * list that can be read apart from the buffer.
 */
#include "base/trace_event/trace_buffer_ring_buffer.h"

#include "base/logging.h"
#include "base/trace_event/trace_event_handle.h"
#include "base/trace_event/trace_event_memory_overhead.h"

namespace base {
namespace trace_event {

namespace {

// Stands in for the operations that a clone made for reading does not carry out.
void LogNotImplemented() { LOG(ERROR) << "NOT IMPLEMENTED"; }

}  // namespace

// The queue has one slot more than there are chunks, so that a full queue differs from an empty
// one, where head equals tail. For 3 chunks it has 4 slots, holding 0, 1 and 2, with the tail at
// 3.
TraceBufferRingBuffer::TraceBufferRingBuffer(size_t max_chunks)
    : max_chunks_(max_chunks),
      recyclable_chunks_queue_(new size_t[max_chunks + 1]),
      queue_tail_(max_chunks) {
  chunks_.reserve(max_chunks);
  for (size_t i = 0; i < max_chunks; ++i) recyclable_chunks_queue_[i] = i;
}

TraceBufferRingBuffer::~TraceBufferRingBuffer() = default;

size_t TraceBufferRingBuffer::QueueIndexNext(size_t index) const {
  ++index;
  // With 3 chunks, index 3 is still valid and the one after it wraps to 0.
  return index >= max_chunks_ + 1 ? 0 : index;
}

std::unique_ptr<TraceBufferChunk> TraceBufferRingBuffer::GetChunk(size_t* index) {
  // An empty queue would hand out a chunk someone already holds.
  if (queue_head_ == queue_tail_) return nullptr;
  *index = recyclable_chunks_queue_[queue_head_];
  queue_head_ = QueueIndexNext(queue_head_);
  // Popping the head restarts reading at the new oldest entry, as the old position may name the
  // chunk just taken.
  current_iteration_index_ = queue_head_;
  // Slots appear as their indices are first handed out; the space reserved in the constructor
  // covers them.
  if (*index >= chunks_.size()) chunks_.resize(*index + 1);
  // Leaves the slot null, so handles into this chunk find nothing here until it is returned.
  std::unique_ptr<TraceBufferChunk> chunk = std::move(chunks_[*index]);
  if (chunk) {
    chunk->Reset(current_chunk_seq_);
  } else {
    chunk = std::make_unique<TraceBufferChunk>(current_chunk_seq_);
  }
  ++current_chunk_seq_;
  if (current_chunk_seq_ == 0) current_chunk_seq_ = 1;  // 0 means "no event" in a handle
  return chunk;
}

// The index must come from GetChunk and be returned once; a second return would queue it twice and
// could overrun the tail into the head.
void TraceBufferRingBuffer::ReturnChunk(size_t index, std::unique_ptr<TraceBufferChunk> chunk) {
  if (index >= chunks_.size()) chunks_.resize(index + 1);
  chunks_[index] = std::move(chunk);
  recyclable_chunks_queue_[queue_tail_] = index;
  queue_tail_ = QueueIndexNext(queue_tail_);
}

TraceEvent* TraceBufferRingBuffer::GetEventByHandle(TraceEventHandle handle) {
  return FindEventInChunkSlots(chunks_, handle);
}

const TraceBufferChunk* TraceBufferRingBuffer::NextChunk() {
  if (chunks_.empty()) return nullptr;
  while (current_iteration_index_ != queue_tail_) {
    size_t index = recyclable_chunks_queue_[current_iteration_index_];
    current_iteration_index_ = QueueIndexNext(current_iteration_index_);
    // Indices not handed out yet have no slot. With 3 chunks, after one was taken and returned,
    // the queue is 1, 2, 0 with a single slot: 1 and 2 are skipped and chunk 0 is read.
    if (index >= chunks_.size()) continue;
    return chunks_[index].get();
  }
  return nullptr;
}

std::unique_ptr<TraceBuffer> TraceBufferRingBuffer::CloneForIteration() const {
  auto cloned = std::make_unique<ClonedTraceBuffer>();
  // Uses its own position, so the reading position of this buffer stays where it was. Chunks out
  // with writers are not in the queue and so are not copied.
  for (size_t at = queue_head_; at != queue_tail_; at = QueueIndexNext(at)) {
    size_t index = recyclable_chunks_queue_[at];
    if (index >= chunks_.size()) continue;
    const TraceBufferChunk* chunk = chunks_[index].get();
    cloned->chunks.push_back(chunk ? chunk->Clone() : nullptr);
  }
  return cloned;
}

void TraceBufferRingBuffer::EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) {
  overhead->Add(overhead_type::kTraceBufferRingBuffer, sizeof(*this));
  // Chunks held by writers are left out here too; their holders have to count them.
  for (size_t at = queue_head_; at != queue_tail_; at = QueueIndexNext(at)) {
    size_t index = recyclable_chunks_queue_[at];
    if (index < chunks_.size() && chunks_[index]) {
      chunks_[index]->EstimateTraceMemoryOverhead(overhead);
    }
  }
}

TraceBufferRingBuffer::ClonedTraceBuffer::ClonedTraceBuffer() = default;

TraceBufferRingBuffer::ClonedTraceBuffer::~ClonedTraceBuffer() = default;

std::unique_ptr<TraceBufferChunk> TraceBufferRingBuffer::ClonedTraceBuffer::GetChunk(size_t*) {
  LogNotImplemented();
  return nullptr;
}

void TraceBufferRingBuffer::ClonedTraceBuffer::ReturnChunk(size_t,
                                                           std::unique_ptr<TraceBufferChunk>) {
  LogNotImplemented();
}

TraceEvent* TraceBufferRingBuffer::ClonedTraceBuffer::GetEventByHandle(TraceEventHandle) {
  return nullptr;
}

// Goes through the copies once, oldest first; there is no way back to the start.
const TraceBufferChunk* TraceBufferRingBuffer::ClonedTraceBuffer::NextChunk() {
  if (current_iteration_index >= chunks.size()) return nullptr;
  return chunks[current_iteration_index++].get();
}

std::unique_ptr<TraceBuffer> TraceBufferRingBuffer::ClonedTraceBuffer::CloneForIteration() const {
  LogNotImplemented();
  return nullptr;
}

void TraceBufferRingBuffer::ClonedTraceBuffer::EstimateTraceMemoryOverhead(
    TraceEventMemoryOverhead*) {
  LogNotImplemented();
}

std::unique_ptr<TraceBuffer> TraceBuffer::CreateTraceBufferRingBuffer(size_t max_chunks) {
  return std::make_unique<TraceBufferRingBuffer>(max_chunks);
}

}  // namespace trace_event
}  // namespace base
