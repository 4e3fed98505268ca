#include "base/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "base/lock.h"

namespace base {

namespace {

// The process-wide symbol context: created once, its creation runs the symbol set-up. Symbols
// are resolved through the dynamic linker (dladdr), which needs the executable's own path only to
// tell that the process image is readable; a failure is remembered as the error number.
class SymbolContext {
 public:
  static SymbolContext* Get();

  int init_error() const { return init_error_; }
  Lock& lock() { return lock_; }

 private:
  SymbolContext() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    init_error_ = length < 0 ? (errno != 0 ? errno : -1) : 0;
  }

  Lock lock_;
  int init_error_ = 0;
};

std::atomic<uintptr_t> g_symbol_context{0};
std::atomic<int> g_forced_init_error{0};

SymbolContext* SymbolContext::Get() {
  uintptr_t value = g_symbol_context.load(std::memory_order_acquire);
  if (value > 1) return reinterpret_cast<SymbolContext*>(value);
  uintptr_t expected = 0;
  if (g_symbol_context.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    SymbolContext* context = new SymbolContext;
    g_symbol_context.store(reinterpret_cast<uintptr_t>(context), std::memory_order_release);
    return context;
  }
  while ((value = g_symbol_context.load(std::memory_order_acquire)) == 1) sched_yield();
  return reinterpret_cast<SymbolContext*>(value);
}

void OutputFrame(std::ostream* os, const void* address) {
  Dl_info info;
  if (dladdr(address, &info) != 0 && info.dli_sname != nullptr) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    *os << (status == 0 && demangled ? demangled : info.dli_sname);
    free(demangled);
    uint64_t displacement =
        reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr);
    *os << " [0x" << std::hex << reinterpret_cast<uintptr_t>(address) << std::dec << "+"
        << displacement << "]";
  } else {
    *os << "(No symbol) [0x" << std::hex << reinterpret_cast<uintptr_t>(address) << std::dec << "]";
  }
}

}  // namespace

void SetSymbolInitErrorForTesting(int error_code) { g_forced_init_error.store(error_code); }

StackTrace::StackTrace() {
  int captured = backtrace(trace_, static_cast<int>(kMaxTraces));
  count_ = captured > 0 ? static_cast<size_t>(captured) : 0;
}

StackTrace::StackTrace(const void* const* trace, size_t count) {
  count_ = count < kMaxTraces ? count : kMaxTraces;
  for (size_t i = 0; i < count_; ++i) trace_[i] = const_cast<void*>(trace[i]);
}

const void* const* StackTrace::Addresses(size_t* count) const {
  *count = count_;
  return count_ ? trace_ : nullptr;
}

void StackTrace::OutputToStream(std::ostream* os) const {
  SymbolContext* context = SymbolContext::Get();
  int error = g_forced_init_error.load();
  if (error == 0) error = context->init_error();
  if (error != 0) {
    *os << "Error initializing symbols (" << error << ").  Dumping unresolved backtrace:\n";
    for (size_t i = 0; i < count_ && os->good(); ++i) *os << "\t" << trace_[i] << "\n";
    return;
  }
  *os << "Backtrace:\n";
  AutoLock hold(context->lock());
  for (size_t i = 0; i < count_ && os->good(); ++i) {
    *os << "\t";
    OutputFrame(os, trace_[i]);
    *os << "\n";
  }
}

std::string StackTrace::ToString() const {
  std::ostringstream stream;
  OutputToStream(&stream);
  return stream.str();
}

}  // namespace base
