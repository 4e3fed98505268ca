/*
 * Builds one allocator's entry in a process dump: the constructor derives a guid from the process
 * id and name, and each AddScalar call appends a typed dictionary to the shared attributes value,
 * formatting numbers through one reused string buffer.
 */
#include "base/trace_event/allocator_dump.h"

#include "base/sha1.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

namespace {

// A 64-bit value prints as at most 16 hex digits.
constexpr size_t kConversionBufferBytes = 16;

}  // namespace

uint64_t AllocatorDumpGuid(int32_t process_id, const std::string& absolute_name) {
  std::string text = StringPrintf("%d:%s", process_id, absolute_name.c_str());
  uint8_t digest[kSHA1Length];
  SHA1HashBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
  uint64_t guid = 0;
  // Starting at byte 7 leaves digest[0] lowest: bytes 01 02 03 04 05 06 07 08 give
  // 0x0807060504030201 on any host byte order.
  for (int i = 7; i >= 0; --i) guid = (guid << 8) | digest[i];
  return guid;
}

AllocatorDump::AllocatorDump(const std::string& absolute_name, ProcessDump* process_dump)
    : absolute_name_(absolute_name),
      process_dump_(process_dump),
      attributes_(new TracedValue),
      guid_(AllocatorDumpGuid(TraceLog::GetInstance()->process_id(), absolute_name)) {
  string_conversion_buffer_.reserve(kConversionBufferBytes);
}

AllocatorDump::~AllocatorDump() = default;

void AllocatorDump::AddScalar(const char* name, const char* units, uint64_t value) {
  // The value travels as a hex string, so 4096 is written as "1000". Null units become an empty
  // string below.
  SStringPrintf(&string_conversion_buffer_, "%llx", static_cast<unsigned long long>(value));
  // The name comes from the caller, so the dump keeps its own copy.
  attributes_->BeginDictionaryWithCopiedName(name);
  attributes_->SetString("type", "scalar");
  attributes_->SetString("units", units ? units : "");
  attributes_->SetString("value", string_conversion_buffer_);
  attributes_->EndDictionary();
}

}  // namespace trace_event
}  // namespace base
