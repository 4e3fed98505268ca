#include "base/source_line_lookup.h"

#if defined(OV_HAVE_LIBDW)
#include <elfutils/libdwfl.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace base {

#if defined(OV_HAVE_LIBDW)

namespace {

// Debug information comes only from the modules' own files, never from separate debug files: the
// standard search may ask a debuginfod server over the network, which a crashing process must not.
int NoSeparateDebugInfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*,
                        GElf_Word, char**) {
  return -1;
}

// One libdwfl session over this process's modules, kept for the process; modules loaded after a
// report are added by the next miss.
class ProcessDebugInfo {
 public:
  static ProcessDebugInfo* Get() {
    static ProcessDebugInfo* const instance = new ProcessDebugInfo();
    return instance;
  }

  Dwfl_Module* ModuleOf(Dwarf_Addr address) {
    if (dwfl_ == nullptr) return nullptr;
    Dwfl_Module* module = dwfl_addrmodule(dwfl_, address);
    if (module == nullptr) {
      Report();
      module = dwfl_addrmodule(dwfl_, address);
    }
    return module;
  }

 private:
  ProcessDebugInfo() : dwfl_(dwfl_begin(&callbacks_)) { Report(); }

  void Report() {
    if (dwfl_ == nullptr) return;
    dwfl_report_begin_add(dwfl_);
    dwfl_linux_proc_report(dwfl_, getpid());
    dwfl_report_end(dwfl_, nullptr, nullptr);
  }

  char* debuginfo_path_ = nullptr;
  Dwfl_Callbacks callbacks_{dwfl_linux_proc_find_elf, NoSeparateDebugInfo, nullptr,
                            &debuginfo_path_};
  Dwfl* const dwfl_;
};

}  // namespace

bool LookUpSourceLine(const void* address, std::string* file, int* line) {
  auto value = static_cast<Dwarf_Addr>(reinterpret_cast<uintptr_t>(address));
  Dwfl_Module* module = ProcessDebugInfo::Get()->ModuleOf(value);
  if (module == nullptr) return false;
  Dwfl_Line* source = dwfl_module_getsrc(module, value);
  if (source == nullptr) return false;
  int line_number = 0;
  const char* file_name = dwfl_lineinfo(source, nullptr, &line_number, nullptr, nullptr, nullptr);
  if (file_name == nullptr || line_number <= 0) return false;
  // A name relative to the compilation folder (as a compiler cache records it) says nothing on
  // its own: it is joined to that folder.
  const char* comp_dir = file_name[0] == '/' ? nullptr : dwfl_line_comp_dir(source);
  if (comp_dir != nullptr && comp_dir[0] == '/') {
    file->assign(comp_dir).append("/").append(file_name);
  } else {
    file->assign(file_name);
  }
  *line = line_number;
  return true;
}

#else

bool LookUpSourceLine(const void*, std::string*, int*) { return false; }

#endif

}  // namespace base
