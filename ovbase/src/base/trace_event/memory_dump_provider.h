#pragma once

#include <cstdint>

namespace base {
namespace trace_event {

class ProcessDump;

// What a dump asks of its providers.
struct MemoryDumpArgs {
  int32_t level_of_detail = 0;  // 0 light, 1 detailed
};

// A component that reports its memory into process dumps.
class MemoryDumpProvider {
 public:
  virtual ~MemoryDumpProvider() = default;
  virtual bool OnMemoryDump(const MemoryDumpArgs& args, ProcessDump* process_dump) = 0;
  // Heap profiling was switched on or off for the process.
  virtual void OnHeapProfilingEnabled(bool /*enabled*/) {}
};

}  // namespace trace_event
}  // namespace base
