#pragma once

#include <cstdint>
#include <functional>

namespace base {
namespace trace_event {

constexpr int32_t kMemoryDumpTypePeriodic = 2;
constexpr int32_t kMemoryDumpLevelLight = 0;
constexpr int32_t kMemoryDumpLevelDetailed = 1;

// One global dump to carry out.
struct GlobalDumpRequest {
  uint64_t dump_guid;
  int32_t dump_type;
  int32_t level_of_detail;
};

// Told the dump's id and whether it succeeded.
using GlobalMemoryDumpCallback = std::function<void(uint64_t dump_guid, bool success)>;

// Carries global dump requests out.
class MemoryDumpDelegate {
 public:
  virtual void RequestGlobalDump(const GlobalDumpRequest& request,
                                 const GlobalMemoryDumpCallback& callback) = 0;

 protected:
  virtual ~MemoryDumpDelegate() = default;
};

}  // namespace trace_event
}  // namespace base
