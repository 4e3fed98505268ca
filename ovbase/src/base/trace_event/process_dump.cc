/*
 * Stores allocator dumps and keeps a name index beside them. Creating a dump appends it to the
 * owning list, then points its name at it, so a lookup gives the newest one. The index starts as a
 * short vector scanned linearly and turns into a hash map when it outgrows that; from then on the
 * map alone answers.
 */
#include "base/trace_event/process_dump.h"

#include "base/trace_event/allocator_dump.h"

namespace base {
namespace trace_event {

ProcessDump::ProcessDump() { inline_index_.reserve(kInlineIndexEntries); }

ProcessDump::~ProcessDump() = default;

AllocatorDump* ProcessDump::CreateAllocatorDump(const std::string& absolute_name) {
  allocator_dumps_.push_back(std::make_unique<AllocatorDump>(absolute_name, this));
  AllocatorDump* dump = allocator_dumps_.back().get();
  AddToIndex(absolute_name, dump);
  return dump;
}

AllocatorDump* ProcessDump::GetAllocatorDump(const std::string& absolute_name) const {
  if (index_map_) {
    auto found = index_map_->find(absolute_name);
    return found == index_map_->end() ? nullptr : found->second;
  }
  for (auto it = inline_index_.rbegin(); it != inline_index_.rend(); ++it) {
    if (it->first == absolute_name) return it->second;
  }
  return nullptr;
}

void ProcessDump::AddToIndex(const std::string& absolute_name, AllocatorDump* dump) {
  if (!index_map_) {
    // Overwriting in place keeps the names here distinct, so a repeated name takes no second slot.
    for (auto it = inline_index_.rbegin(); it != inline_index_.rend(); ++it) {
      if (it->first == absolute_name) {
        it->second = dump;
        return;
      }
    }
    if (inline_index_.size() < kInlineIndexEntries) {
      inline_index_.emplace_back(absolute_name, dump);
      return;
    }
    // With a, b, c and d held, a new name e gets here: the four pairs are copied into the map and
    // e is added below.
    index_map_ = std::make_unique<std::unordered_map<std::string, AllocatorDump*>>(
        inline_index_.begin(), inline_index_.end());
    inline_index_.clear();
  }
  (*index_map_)[absolute_name] = dump;
}

}  // namespace trace_event
}  // namespace base
