#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace base {

// The return addresses of the calling thread's stack, captured at construction.
class StackTrace {
 public:
  static constexpr size_t kMaxTraces = 62;

  StackTrace();
  // A trace of the given addresses (at most kMaxTraces are kept).
  StackTrace(const void* const* trace, size_t count);

  const void* const* Addresses(size_t* count) const;

  // "Backtrace:\n" and one "\t<name> [0x<address>+<displacement>]" line per frame, or, when the
  // symbol set-up failed, "Error initializing symbols (<n>).  Dumping unresolved backtrace:\n"
  // and one "\t<address>" line per frame. Stops early when the stream fails.
  void OutputToStream(std::ostream* os) const;
  std::string ToString() const;

 private:
  void* trace_[kMaxTraces];
  size_t count_;
};

// Makes the symbol set-up read as failed with `error_code` (0 restores the real result).
void SetSymbolInitErrorForTesting(int error_code);

}  // namespace base
