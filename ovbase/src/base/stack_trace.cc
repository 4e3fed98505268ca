/*
 * Captures the return addresses of the calling thread and turns them into readable text.
 * OutputToStream goes through the frames in order: OutputFrame first asks the dynamic linker for a
 * name, then falls back on the symbol table read from the module's file, and OutputSourceLine adds
 * file and line where they are known. The process-wide SymbolContext supplies the set-up result
 * and the lock, which must be held while frames are resolved because the module cache and the line
 * lookup are shared. If the set-up failed, plain addresses are printed instead.
 */
#include "base/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <vector>

#include "base/lock.h"
#include "base/source_line_lookup.h"
#include "base/win/pe_image.h"
#include "common/path_query.h"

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
    // A failed read that left errno at 0 is recorded as -1, so it cannot look like the 0 of
    // success.
    init_error_ = common::ReadLinkTarget("/proc/self/exe") ? 0 : (errno != 0 ? errno : -1);
  }

  Lock lock_;
  int init_error_ = 0;
};

// 0 means no context yet, 1 means a thread is creating it, and a larger value is the pointer to
// the finished context.
std::atomic<uintptr_t> g_symbol_context{0};
std::atomic<int> g_forced_init_error{0};

SymbolContext* SymbolContext::Get() {
  uintptr_t value = g_symbol_context.load(std::memory_order_acquire);
  if (value > 1) return reinterpret_cast<SymbolContext*>(value);
  uintptr_t expected = 0;
  // Only the thread that swaps 0 for 1 creates the context; the others yield until the pointer
  // appears. The release store pairs with the acquire loads, so they see a fully constructed
  // object.
  if (g_symbol_context.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    SymbolContext* context = new SymbolContext;
    g_symbol_context.store(reinterpret_cast<uintptr_t>(context), std::memory_order_release);
    return context;
  }
  while ((value = g_symbol_context.load(std::memory_order_acquire)) == 1) sched_yield();
  return reinterpret_cast<SymbolContext*>(value);
}

// The function symbols of one module's own symbol table (.symtab), which also names the hidden and
// static functions the dynamic linker cannot see.
class ModuleSymbols {
 public:
  struct Symbol {
    uintptr_t start;
    uintptr_t size;
    std::string name;
  };

  explicit ModuleSymbols(const std::string& path) { Load(path); }

  // The symbol containing `value` (an address in the module's own numbering), or null.
  const Symbol* Find(uintptr_t value) const {
    // Takes the last symbol starting at or before value, then checks that value lies within it.
    // With a symbol at 0x100 of size 0x20, 0x11f is found and 0x120 is not. A size of 0 counts as
    // 1, so such a symbol matches at its exact start.
    auto after = std::upper_bound(symbols_.begin(), symbols_.end(), value,
                                  [](uintptr_t v, const Symbol& s) { return v < s.start; });
    if (after == symbols_.begin()) return nullptr;
    const Symbol& candidate = *(after - 1);
    return value < candidate.start + std::max<uintptr_t>(candidate.size, 1) ? &candidate : nullptr;
  }

  bool relative_addresses() const { return relative_; }

 private:
  static bool ReadAt(int fd, void* buffer, size_t length, off_t offset) {
    return pread(fd, buffer, length, offset) == static_cast<ssize_t>(length);
  }

  // A file that cannot be opened, or whose header or tables cannot be read, adds no symbols, so
  // Find returns null for it.
  void Load(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ElfW(Ehdr) header;
    if (ReadAt(fd, &header, sizeof(header), 0) && header.e_shentsize == sizeof(ElfW(Shdr))) {
      relative_ = header.e_type == ET_DYN;
      std::vector<ElfW(Shdr)> sections(header.e_shnum);
      if (ReadAt(fd, sections.data(), sections.size() * sizeof(ElfW(Shdr)), header.e_shoff)) {
        for (const ElfW(Shdr) & section : sections) {
          // In a symbol table's header, sh_link is the index of the section holding the names; it
          // is checked before it is used to index sections.
          if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size()) continue;
          LoadTable(fd, section, sections[section.sh_link]);
        }
      }
    }
    close(fd);
    // Find searches by bisection and needs the symbols in order of their start address.
    std::sort(symbols_.begin(), symbols_.end(),
              [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  }

  void LoadTable(int fd, const ElfW(Shdr) & table, const ElfW(Shdr) & strings) {
    std::string names(strings.sh_size, '\0');
    std::vector<ElfW(Sym)> entries(table.sh_size / sizeof(ElfW(Sym)));
    if (!ReadAt(fd, &names[0], names.size(), strings.sh_offset) ||
        !ReadAt(fd, entries.data(), entries.size() * sizeof(ElfW(Sym)), table.sh_offset)) {
      return;
    }
    for (const ElfW(Sym) & entry : entries) {
      // Functions the module only imports normally have value 0 and no code here. The name offset
      // must fall inside names, whose own terminator ends even a last name that lacks one.
      if (ELF64_ST_TYPE(entry.st_info) != STT_FUNC || entry.st_value == 0 ||
          entry.st_name >= names.size()) {
        continue;
      }
      symbols_.push_back(Symbol{entry.st_value, entry.st_size, names.c_str() + entry.st_name});
    }
  }

  std::vector<Symbol> symbols_;
  bool relative_ = true;
};

// The symbols of the module holding `address`, loaded once. Caller holds the context's lock.
const ModuleSymbols& SymbolsOfModule(const Dl_info& info, const void* address) {
  static std::map<std::string, ModuleSymbols>* modules = new std::map<std::string, ModuleSymbols>;
  std::string path;
  // The main program's path comes from /proc/self/exe, as dladdr can report it under the name it
  // was started with, which need not lead to the file.
  if (win::IsInMainProgram(address)) {
    path = common::ReadLinkTarget("/proc/self/exe").value_or(std::string());
  } else if (info.dli_fname) {
    path = info.dli_fname;
  }
  auto found = modules->find(path);
  // An entry is kept even when loading found nothing, so the file is not opened again for each
  // frame. Map nodes do not move, which keeps returned references valid as modules are added.
  if (found == modules->end()) found = modules->emplace(path, ModuleSymbols(path)).first;
  return found->second;
}

void OutputSymbol(std::ostream* os, const char* mangled, const void* address,
                  uint64_t displacement) {
  int status = 0;
  // Demangling fails for names that are not mangled C++ ones, such as plain C functions, and those
  // are printed as they are. The result comes from malloc, so it is released with free.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  *os << (status == 0 && demangled ? demangled : mangled);
  free(demangled);
  *os << " [0x" << std::hex << reinterpret_cast<uintptr_t>(address) << std::dec << "+"
      << displacement << "]";
}

void OutputFrame(std::ostream* os, const void* address) {
  Dl_info info;
  if (dladdr(address, &info) != 0) {
    if (info.dli_sname != nullptr) {
      OutputSymbol(
          os, info.dli_sname, address,
          reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr));
      return;
    }
    // Not exported: look in the module's own symbol table.
    const ModuleSymbols& symbols = SymbolsOfModule(info, address);
    uintptr_t value = reinterpret_cast<uintptr_t>(address);
    // Symbols of an ET_DYN file count from the load base: with base 0x7f0000000000, address
    // 0x7f0000001234 becomes 0x1234. Other executables hold absolute addresses, which are used
    // unchanged.
    if (symbols.relative_addresses()) value -= reinterpret_cast<uintptr_t>(info.dli_fbase);
    if (const ModuleSymbols::Symbol* symbol = symbols.Find(value)) {
      OutputSymbol(os, symbol->name.c_str(), address, value - symbol->start);
      return;
    }
  }
  *os << "(No symbol) [0x" << std::hex << reinterpret_cast<uintptr_t>(address) << std::dec << "]";
}

// " (<file>:<line>)" when the module's debug information knows the call. A return address points
// after its call instruction, which may begin the next line: the byte before it is looked up.
void OutputSourceLine(std::ostream* os, const void* address) {
  std::string file;
  int line = 0;
  const void* call = static_cast<const char*>(address) - 1;
  if (LookUpSourceLine(call, &file, &line)) *os << " (" << file << ":" << line << ")";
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
    OutputSourceLine(os, trace_[i]);
    *os << "\n";
  }
}

std::string StackTrace::ToString() const {
  std::ostringstream stream;
  OutputToStream(&stream);
  return stream.str();
}

}  // namespace base
