#pragma once

#include <cstddef>
#include <cstdint>

namespace base {
namespace trace_event {

// What a trace call site holds to complete its event later: the chunk's sequence number (0 for
// no event), then the chunk index (low 26 bits) and the event's index in the chunk (high 6 bits).
// The zero handle finds no event.
struct TraceEventHandle {
  static constexpr uint32_t kChunkIndexBits = 26;
  static constexpr uint32_t kChunkIndexMask = (1u << kChunkIndexBits) - 1;

  static TraceEventHandle Make(uint32_t chunk_seq, size_t chunk_index, size_t event_index) {
    return TraceEventHandle{chunk_seq, (static_cast<uint32_t>(chunk_index) & kChunkIndexMask) |
                                           (static_cast<uint32_t>(event_index) << kChunkIndexBits)};
  }
  size_t chunk_index() const { return chunk_index_and_event_index & kChunkIndexMask; }
  size_t event_index() const { return chunk_index_and_event_index >> kChunkIndexBits; }

  uint32_t chunk_seq = 0;
  uint32_t chunk_index_and_event_index = 0;
};

}  // namespace trace_event
}  // namespace base
