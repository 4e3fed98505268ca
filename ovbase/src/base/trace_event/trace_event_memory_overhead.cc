/*
 * Keeps a small table of object count, allocated bytes and resident bytes per object type, and
 * writes it out as allocator dumps. The convenience methods all end in the four-argument Add,
 * which finds or creates the type's entry and sums into it. Storage is either the inline array or
 * the map, and Find and ForEach hide which one is in use. Nothing here locks, so a table shared
 * between threads needs the caller's own lock.
 */
#include "base/trace_event/trace_event_memory_overhead.h"

#include <algorithm>

#include "base/memory/ref_counted_memory.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/allocator_dump.h"
#include "base/trace_event/process_dump.h"

namespace base {
namespace trace_event {

namespace overhead_type {
// The extern declarations in the header give these const arrays external linkage, so each has a
// single address in the program, which the pointer keys rely on. The text itself matters only as
// the last part of a dump's name.
const char kConvertableUnknown[] = "ConvertableToTraceFormat(Unknown)";
const char kRefCountedString[] = "RefCountedString";
const char kStackFrameDeduplicator[] = "StackFrameDeduplicator";
const char kStdString[] = "std::string";
const char kTraceBufferChunk[] = "TraceBufferChunk";
const char kTraceBufferRingBuffer[] = "TraceBufferRingBuffer";
const char kTraceBufferVector[] = "TraceBufferVector";
const char kTraceEvent[] = "TraceEvent";
const char kTraceEventMemoryOverhead[] = "TraceEventMemoryOverhead";
const char kTraceEventUnused[] = "TraceEvent (unused)";
const char kTraceLog[] = "TraceLog";
const char kTracedValue[] = "TracedValue";
const char kTypeNameDeduplicator[] = "TypeNameDeduplicator";
}  // namespace overhead_type

namespace {

constexpr size_t kStringMinimumHeapBytes = 32;
constexpr size_t kStringHeapGranule = 16;

// Works for any granule above zero, not just powers of two: 33 with granule 16 gives 48 / 16 * 16
// = 48, and 32 stays 32.
size_t RoundUp(size_t value, size_t granule) { return (value + granule - 1) / granule * granule; }

// Sums wrap at 32 bits, as the counters are 32 bits wide.
uint32_t Add32(uint32_t a, size_t b) { return a + static_cast<uint32_t>(b); }

}  // namespace

TraceEventMemoryOverhead::TraceEventMemoryOverhead() = default;

TraceEventMemoryOverhead::~TraceEventMemoryOverhead() = default;

const TraceEventMemoryOverhead::ObjectCountAndSize* TraceEventMemoryOverhead::Find(
    const char* object_type) const {
  if (map_) {
    auto found = map_->find(object_type);
    return found == map_->end() ? nullptr : &found->second;
  }
  // Compares addresses, so an equal text stored elsewhere counts as another type. Slots from
  // inline_count_ on are uninitialized and must not be read.
  for (size_t i = 0; i < inline_count_; ++i) {
    if (inline_entries_[i].type == object_type) return &inline_entries_[i];
  }
  return nullptr;
}

template <typename Visitor>
void TraceEventMemoryOverhead::ForEach(Visitor visit) const {
  if (map_) {
    for (const auto& entry : *map_) visit(entry.second);
    return;
  }
  for (size_t i = 0; i < inline_count_; ++i) visit(inline_entries_[i]);
}

void TraceEventMemoryOverhead::Add(const char* object_type, size_t count,
                                   size_t allocated_size_in_bytes, size_t resident_size_in_bytes) {
  // The cast is sound because Add itself is not const, so the entry found belongs to a modifiable
  // object.
  ObjectCountAndSize* entry = const_cast<ObjectCountAndSize*>(Find(object_type));
  if (!entry) {
    if (!map_ && inline_count_ < kInlineEntries) {
      entry = &inline_entries_[inline_count_++];
    } else {
      if (!map_) {
        map_ = std::make_unique<std::unordered_map<const char*, ObjectCountAndSize>>();
        for (size_t i = 0; i < inline_count_; ++i) {
          (*map_)[inline_entries_[i].type] = inline_entries_[i];
        }
        // From here the map alone holds the entries; a set map_ is what turns Find and ForEach
        // away from the array.
        inline_count_ = 0;
      }
      entry = &(*map_)[object_type];
    }
    *entry = ObjectCountAndSize{object_type, 0, 0, 0};
  }
  entry->count = Add32(entry->count, count);
  entry->allocated_size_in_bytes = Add32(entry->allocated_size_in_bytes, allocated_size_in_bytes);
  entry->resident_size_in_bytes = Add32(entry->resident_size_in_bytes, resident_size_in_bytes);
}

void TraceEventMemoryOverhead::Add(const char* object_type, size_t size_in_bytes) {
  Add(object_type, 1, size_in_bytes, size_in_bytes);
}

void TraceEventMemoryOverhead::Add(const char* object_type, size_t allocated_size_in_bytes,
                                   size_t resident_size_in_bytes) {
  Add(object_type, 1, allocated_size_in_bytes, resident_size_in_bytes);
}

void TraceEventMemoryOverhead::AddString(const std::string& str) {
  // The heap part is estimated from capacity, not length: capacity 15 rounds to 16 and is raised
  // to 32, while 40 becomes 48.
  size_t heap = std::max(kStringMinimumHeapBytes, RoundUp(str.capacity(), kStringHeapGranule));
  Add(overhead_type::kStdString, sizeof(std::string) + heap);
}

void TraceEventMemoryOverhead::AddRefCountedString(const RefCountedString& str) {
  // Books two entries: the object under its own type, its text under std::string.
  Add(overhead_type::kRefCountedString, sizeof(RefCountedString));
  AddString(str.data());
}

void TraceEventMemoryOverhead::AddSelf() {
  // The map is measured before this call's own entry goes in, so an entry created by the Add below
  // is not part of the size.
  size_t map_entries = map_ ? map_->size() * sizeof(ObjectCountAndSize) : 0;
  Add(overhead_type::kTraceEventMemoryOverhead, sizeof(*this) + map_entries);
}

size_t TraceEventMemoryOverhead::GetCount(const char* object_type) const {
  const ObjectCountAndSize* entry = Find(object_type);
  return entry ? entry->count : 0;
}

void TraceEventMemoryOverhead::Update(const TraceEventMemoryOverhead& other) {
  other.ForEach([this](const ObjectCountAndSize& entry) {
    Add(entry.type, entry.count, entry.allocated_size_in_bytes, entry.resident_size_in_bytes);
  });
}

void TraceEventMemoryOverhead::DumpInto(const char* base_name, ProcessDump* process_dump) const {
  ForEach([base_name, process_dump](const ObjectCountAndSize& entry) {
    AllocatorDump* dump =
        process_dump->CreateAllocatorDump(StringPrintf("%s/%s", base_name, entry.type));
    dump->AddScalar("size", "bytes", entry.allocated_size_in_bytes);
    dump->AddScalar("resident_size", "bytes", entry.resident_size_in_bytes);
    dump->AddScalar("object_count", "objects", entry.count);
  });
}

}  // namespace trace_event
}  // namespace base
