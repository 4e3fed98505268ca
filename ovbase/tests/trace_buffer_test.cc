/*
 * Checks how trace buffers hand out chunks of events, take them back and find events again by
 * handle. A chunk belongs to the caller between GetChunk and ReturnChunk, and the index that
 * GetChunk writes must be given back with it. A handle joins a chunk's sequence number, its index
 * and an event position, so it stops matching once the chunk is reused. The remaining tests cover
 * memory estimates, read-only clones and the JSON written from a whole buffer.
 */
#include "base/trace_event/trace_buffer.h"

#include <json/json.h>

#include <memory>
#include <string>

#include "base/trace_event/trace_event_handle.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log.h"
#include "gtest/gtest.h"

namespace base {
namespace trace_event {
namespace {

// Gives each event a timestamp and an argument equal to its position, so a test can tell which
// event a lookup found. The count must fit in one chunk, which holds 64 events. The name is not
// copied, since the flags are 0, so it must outlive the chunk; the callers pass literals.
void FillEvents(TraceBufferChunk* chunk, size_t count, const char* name = "E") {
  for (size_t i = 0; i < count; ++i) {
    size_t index = 0;
    TraceEvent* event = chunk->AddTraceEvent(&index);
    const char* names[1] = {"i"};
    unsigned char types[1] = {kTraceValueTypeInt};
    uint64_t values[1] = {i};
    event->Initialize(1, static_cast<int64_t>(i), 0, 'I',
                      TraceLog::GetCategoryGroupEnabled("toplevel"), name, 0, 0, 1, names, types,
                      values, nullptr, 0);
  }
}

TEST(TraceBufferTest, RingBufferRecyclesChunksUnderNewSequenceNumbers) {
  std::unique_ptr<TraceBuffer> ring = TraceBuffer::CreateTraceBufferRingBuffer(2);
  // A value that GetChunk would not write here, so the check for 0 proves that it was set.
  size_t index = 99;
  std::unique_ptr<TraceBufferChunk> chunk = ring->GetChunk(&index);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(0u, index);
  EXPECT_EQ(1u, chunk->seq());
  FillEvents(chunk.get(), 3);
  // Names event 2 of chunk 0 in its first use. It is made before the chunk is moved away, while
  // seq() can still be read.
  TraceEventHandle first_use = TraceEventHandle::Make(chunk->seq(), index, 2);
  ring->ReturnChunk(index, std::move(chunk));
  ASSERT_NE(nullptr, ring->GetEventByHandle(first_use));
  EXPECT_EQ(2, ring->GetEventByHandle(first_use)->timestamp());

  // Chunk 0 is already back, yet the unused chunk 1 comes first: chunks leave the ring in queue
  // order.
  std::unique_ptr<TraceBufferChunk> second = ring->GetChunk(&index);
  EXPECT_EQ(1u, index);
  EXPECT_EQ(2u, second->seq());
  // Only chunk 0 is in the ring now, as second is still held. The index stays 0 while the sequence
  // number goes from 1 to 3, which is what makes older handles stale.
  std::unique_ptr<TraceBufferChunk> reused = ring->GetChunk(&index);
  ASSERT_TRUE(reused);
  EXPECT_EQ(0u, index);
  EXPECT_EQ(3u, reused->seq());
  // The chunk comes back empty, but its event objects can still be read by position.
  EXPECT_EQ(0u, reused->size());
  EXPECT_EQ(nullptr, reused->GetEventAt(2)->parameter_copy_storage());
  EXPECT_EQ(-1, reused->GetEventAt(2)->duration());
  ring->ReturnChunk(index, std::move(reused));
  // The handle named the chunk's earlier use.
  EXPECT_EQ(nullptr, ring->GetEventByHandle(first_use));
  EXPECT_FALSE(ring->IsFull());
  // Two chunks of 64 events.
  EXPECT_EQ(128u, ring->Capacity());
}

TEST(TraceBufferTest, EmptyRingBufferHandsOutNothing) {
  std::unique_ptr<TraceBuffer> ring = TraceBuffer::CreateTraceBufferRingBuffer(2);
  size_t index = 0;
  std::unique_ptr<TraceBufferChunk> a = ring->GetChunk(&index);
  std::unique_ptr<TraceBufferChunk> b = ring->GetChunk(&index);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(nullptr, ring->GetChunk(&index));  // both are out: no chunk is shared
  ring->ReturnChunk(1, std::move(b));
  // Chunk 1 is the only one handed back, so it must be the one that comes out, while a keeps chunk
  // 0.
  std::unique_ptr<TraceBufferChunk> again = ring->GetChunk(&index);
  ASSERT_TRUE(again);
  EXPECT_EQ(1u, index);
  EXPECT_NE(a.get(), again.get());
}

TEST(TraceBufferTest, VectorBufferIsFullAtItsLimitButStillHandsOut) {
  std::unique_ptr<TraceBuffer> vector = TraceBuffer::CreateTraceBufferVectorOfSize(1);
  size_t index = 99;
  std::unique_ptr<TraceBufferChunk> first = vector->GetChunk(&index);
  EXPECT_EQ(0u, index);
  EXPECT_EQ(1u, first->seq());
  // The limit counts chunks handed out, not events stored. GetChunk does not enforce it, so a
  // caller that wants to stop at the limit has to ask IsFull.
  EXPECT_TRUE(vector->IsFull());
  std::unique_ptr<TraceBufferChunk> second = vector->GetChunk(&index);
  ASSERT_TRUE(second);
  EXPECT_EQ(1u, index);
  EXPECT_EQ(2u, second->seq());
  FillEvents(second.get(), 5);
  // Sequence number 2, chunk index 1, event 4, which is the last of the five just added.
  TraceEventHandle handle = TraceEventHandle::Make(2, 1, 4);
  EXPECT_EQ(nullptr, vector->GetEventByHandle(handle));  // still handed out
  vector->ReturnChunk(1, std::move(second));
  ASSERT_NE(nullptr, vector->GetEventByHandle(handle));
  EXPECT_EQ(4, vector->GetEventByHandle(handle)->timestamp());
  EXPECT_EQ(nullptr, vector->GetEventByHandle(TraceEventHandle::Make(1, 1, 4)));  // stale
  EXPECT_EQ(nullptr, vector->GetEventByHandle(TraceEventHandle()));
  // Capacity comes from the limit, before any chunk exists: 4000 * 64 = 256000.
  EXPECT_EQ(256000u, TraceBuffer::CreateTraceBufferVectorOfSize(4000)->Capacity());
}

TEST(TraceBufferTest, ChunkEstimateCountsEachEventOnce) {
  TraceBufferChunk chunk(1);
  FillEvents(&chunk, 10);
  TraceEventMemoryOverhead first;
  chunk.EstimateTraceMemoryOverhead(&first);
  TraceEventMemoryOverhead second;
  // The chunk has not changed in between, so a second estimate must report the same numbers as the
  // first.
  chunk.EstimateTraceMemoryOverhead(&second);
  EXPECT_EQ(10u, first.GetCount(overhead_type::kTraceEvent));
  EXPECT_EQ(10u, second.GetCount(overhead_type::kTraceEvent));
  // The 54 slots left of 64 are reported as a single entry.
  EXPECT_EQ(1u, second.GetCount(overhead_type::kTraceEventUnused));
  EXPECT_EQ(1u, second.GetCount(overhead_type::kTraceBufferChunk));
  TraceEventMemoryOverhead both;
  chunk.EstimateTraceMemoryOverhead(&both);
  chunk.EstimateTraceMemoryOverhead(&both);
  EXPECT_EQ(20u, both.GetCount(overhead_type::kTraceEvent));  // 10 per estimate, not 10 + 20
}

TEST(TraceBufferTest, ClonedRingBufferReadsCopiesOfTheQueuedChunks) {
  std::unique_ptr<TraceBuffer> ring = TraceBuffer::CreateTraceBufferRingBuffer(3);
  size_t index = 0;
  std::unique_ptr<TraceBufferChunk> chunk = ring->GetChunk(&index);
  FillEvents(chunk.get(), 2, "cloned");
  ring->ReturnChunk(index, std::move(chunk));
  // Only one of the three chunks was ever used, so the clone yields that one and then null.
  std::unique_ptr<TraceBuffer> clone = ring->CloneForIteration();
  ASSERT_TRUE(clone);
  const TraceBufferChunk* read = clone->NextChunk();
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(2u, read->size());
  EXPECT_STREQ("cloned", read->GetEventAt(1)->name());
  EXPECT_EQ(nullptr, clone->NextChunk());
  // A clone is for reading only: it can be neither cloned again nor asked for a chunk.
  EXPECT_EQ(nullptr, clone->CloneForIteration());
  size_t unused = 0;
  EXPECT_EQ(nullptr, clone->GetChunk(&unused));
}

TEST(TraceBufferTest, BufferOfEventsIsAJSONArray) {
  std::unique_ptr<TraceBuffer> vector = TraceBuffer::CreateTraceBufferVectorOfSize(10);
  for (int c = 0; c < 3; ++c) {
    size_t index = 0;
    std::unique_ptr<TraceBufferChunk> chunk = vector->GetChunk(&index);
    // Makes 7 + 64 + 7 = 78 events. The middle chunk is full and the others are not, so separators
    // are tested across both kinds of chunk end. The name holds a tab, quotes and a control
    // character, which JSON must escape.
    FillEvents(chunk.get(), c == 1 ? 64 : 7, "e\t\"v\"\x01");
    vector->ReturnChunk(index, std::move(chunk));
  }
  std::string json;
  AppendTraceBufferAsJSON(vector.get(), 99, &json);
  Json::CharReaderBuilder builder;
  // Strict mode rejects trailing commas, which a looser reader could let through.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &root, &errors)) << errors;
  ASSERT_TRUE(root.isArray());
  ASSERT_EQ(78u, root.size());
  EXPECT_EQ("e\t\"v\"\x01", root[0]["name"].asString());
  // Event 70 is the last of the middle chunk: 7 events come before that chunk, and 70 - 7 = 63.
  EXPECT_EQ(63, root[70]["args"]["i"].asInt());
}

}  // namespace
}  // namespace trace_event
}  // namespace base
