#pragma once

#include <cstdint>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace trace_event {

class ProcessDump;

// One named allocator's attributes in a process dump. Its guid is the first 8 bytes (read
// little-endian) of the SHA-1 of "<process id>:<absolute name>", so it is stable across dumps.
class AllocatorDump {
 public:
  AllocatorDump(const std::string& absolute_name, ProcessDump* process_dump);
  ~AllocatorDump();
  AllocatorDump(const AllocatorDump&) = delete;
  AllocatorDump& operator=(const AllocatorDump&) = delete;

  // Adds {"type": "scalar", "units": units, "value": lower-case hex of value} under `name`.
  void AddScalar(const char* name, const char* units, uint64_t value);

  const std::string& absolute_name() const { return absolute_name_; }
  ProcessDump* process_dump() const { return process_dump_; }
  const TracedValue* attributes() const { return attributes_.get(); }
  uint64_t guid() const { return guid_; }

 private:
  std::string absolute_name_;
  ProcessDump* process_dump_;
  scoped_refptr<TracedValue> attributes_;
  uint64_t guid_;
  std::string string_conversion_buffer_;
};

// The guid of a dump of that name in the given process.
uint64_t AllocatorDumpGuid(int32_t process_id, const std::string& absolute_name);

}  // namespace trace_event
}  // namespace base
