#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace base {
namespace trace_event {

class AllocatorDump;

// The allocator dumps of one process dump, in creation order, found by absolute name.
class ProcessDump {
 public:
  ProcessDump();
  ~ProcessDump();
  ProcessDump(const ProcessDump&) = delete;
  ProcessDump& operator=(const ProcessDump&) = delete;

  // A new dump owned by this one. A repeated name makes a new dump, which the index finds from
  // then on; the older one stays in the list.
  AllocatorDump* CreateAllocatorDump(const std::string& absolute_name);
  // The newest dump of that name, or null.
  AllocatorDump* GetAllocatorDump(const std::string& absolute_name) const;
  const std::vector<std::unique_ptr<AllocatorDump>>& allocator_dumps() const {
    return allocator_dumps_;
  }

 private:
  static constexpr size_t kInlineIndexEntries = 4;

  void AddToIndex(const std::string& absolute_name, AllocatorDump* dump);

  std::vector<std::unique_ptr<AllocatorDump>> allocator_dumps_;
  // Up to four names in place, searched newest first; the fifth distinct name moves them all to
  // the map.
  std::vector<std::pair<std::string, AllocatorDump*>> inline_index_;
  std::unique_ptr<std::unordered_map<std::string, AllocatorDump*>> index_map_;
};

}  // namespace trace_event
}  // namespace base
