#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace base {

class RefCountedString;

namespace trace_event {

class ProcessDump;

// The object types of the estimates. Entries are keyed by these addresses, so every estimate of a
// type names it through its constant here.
namespace overhead_type {
extern const char kConvertableUnknown[];
extern const char kRefCountedString[];
extern const char kStackFrameDeduplicator[];
extern const char kStdString[];
extern const char kTraceBufferChunk[];
extern const char kTraceBufferRingBuffer[];
extern const char kTraceBufferVector[];
extern const char kTraceEvent[];
extern const char kTraceEventMemoryOverhead[];
extern const char kTraceEventUnused[];
extern const char kTraceLog[];
extern const char kTracedValue[];
extern const char kTypeNameDeduplicator[];
}  // namespace overhead_type

// How much memory the tracing objects use, per object type. Types are keyed by the address of
// their name constant, not by its text.
class TraceEventMemoryOverhead {
 public:
  TraceEventMemoryOverhead();
  ~TraceEventMemoryOverhead();
  TraceEventMemoryOverhead(const TraceEventMemoryOverhead&) = delete;
  TraceEventMemoryOverhead& operator=(const TraceEventMemoryOverhead&) = delete;

  void Add(const char* object_type, size_t count, size_t allocated_size_in_bytes,
           size_t resident_size_in_bytes);
  void Add(const char* object_type, size_t size_in_bytes);
  void Add(const char* object_type, size_t allocated_size_in_bytes, size_t resident_size_in_bytes);
  void AddString(const std::string& str);
  void AddRefCountedString(const RefCountedString& str);
  // Counts this estimate itself.
  void AddSelf();
  size_t GetCount(const char* object_type) const;
  // Adds every entry of `other`.
  void Update(const TraceEventMemoryOverhead& other);
  // One allocator dump "<base_name>/<type>" per type, with its size, resident size and count.
  void DumpInto(const char* base_name, ProcessDump* process_dump) const;

 private:
  struct ObjectCountAndSize {
    const char* type;
    uint32_t count;
    uint32_t allocated_size_in_bytes;
    uint32_t resident_size_in_bytes;
  };
  static constexpr size_t kInlineEntries = 16;

  // The entry of a type, or null.
  const ObjectCountAndSize* Find(const char* object_type) const;
  template <typename Visitor>
  void ForEach(Visitor visit) const;

  // Entries stay inline, in insertion order, until a 17th type arrives; then they all move to the
  // map for good.
  ObjectCountAndSize inline_entries_[kInlineEntries];
  size_t inline_count_ = 0;
  std::unique_ptr<std::unordered_map<const char*, ObjectCountAndSize>> map_;
};

}  // namespace trace_event
}  // namespace base
