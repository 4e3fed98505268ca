/*
 * Tells whether the running binary carries two particular sections, by reading the section table
 * of its ELF file. IsBinaryInstrumented finds its own module's base address, PEImage turns that
 * address into a file path and loads the section names, and IsInstrumentedImage looks both names
 * up. A failure on the way leaves the section list empty, which counts as not instrumented.
 */
#include "base/win/pe_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>

#include "common/path_query.h"

namespace base {
namespace win {

namespace {

bool ReadAt(int fd, void* buffer, size_t length, off_t offset) {
  // A short read counts as failure, so callers never use a half-filled buffer.
  return pread(fd, buffer, length, offset) == static_cast<ssize_t>(length);
}

// The file of the loaded object at `address`: the main program's is /proc/self/exe.
std::string ModulePath(const void* address) {
  // The main program is handled apart because dladdr may report it by the name it was started
  // with, which need not be a usable path.
  if (!IsInMainProgram(address)) {
    Dl_info info;
    if (dladdr(address, &info) != 0 && info.dli_fname) return info.dli_fname;
    return std::string();
  }
  return common::ReadLinkTarget("/proc/self/exe").value_or(std::string());
}

}  // namespace

bool IsInMainProgram(const void* address) {
  struct Search {
    uintptr_t address;
    bool found;
  } search = {reinterpret_cast<uintptr_t>(address), false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        Search* s = static_cast<Search*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD) continue;
          uintptr_t start = info->dlpi_addr + header.p_vaddr;
          // The range is half-open and uses the size in memory, so zero-filled data past the file
          // contents counts as part of the program.
          if (s->address >= start && s->address < start + header.p_memsz) s->found = true;
        }
        // A non-zero result stops the iteration after the first object, which is the main program.
        return 1;
      },
      &search);
  return search.found;
}

PEImage::PEImage(const void* module) : module_(module) {
  if (module) ReadSections(ModulePath(module));
}

PEImage::~PEImage() = default;

void* PEImage::RVAToAddr(uintptr_t rva) const {
  // Offset 0 gives null rather than the module's base.
  if (rva == 0) return nullptr;
  return const_cast<char*>(static_cast<const char*>(module_)) + rva;
}

void PEImage::ReadSections(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ElfW(Ehdr) header;
  // The entry size must match the struct for the array read below, and the name table's index must
  // lie within the headers. The read comes first, so the fields are not looked at unless it filled
  // them.
  if (ReadAt(fd, &header, sizeof(header), 0) && header.e_shentsize == sizeof(ElfW(Shdr)) &&
      header.e_shnum > 0 && header.e_shstrndx < header.e_shnum) {
    std::vector<ElfW(Shdr)> headers(header.e_shnum);
    if (ReadAt(fd, headers.data(), headers.size() * sizeof(ElfW(Shdr)), header.e_shoff)) {
      const ElfW(Shdr)& names = headers[header.e_shstrndx];
      std::string table(names.sh_size, '\0');
      if (ReadAt(fd, &table[0], table.size(), names.sh_offset)) {
        for (const ElfW(Shdr) & section : headers) {
          // Skips a name that starts outside the table. One that starts inside ends at the latest
          // at the string's own terminator.
          if (section.sh_name >= table.size()) continue;
          sections_.push_back(Section{std::string(table.c_str() + section.sh_name), section.sh_addr,
                                      section.sh_size});
        }
      }
    }
  }
  close(fd);
}

const PEImage::Section* PEImage::GetImageSectionHeaderByName(const char* name) const {
  if (!name) return nullptr;
  for (const Section& section : sections_) {
    // Ignores case and compares at most eight characters, so longer names match on their first
    // eight. A seven-character name such as ".thunks" is compared with its terminator and must
    // match in full. The result points into this image and lives as long as it does.
    if (strncasecmp(section.name.c_str(), name, 8) == 0) return &section;
  }
  return nullptr;
}

bool IsInstrumentedImage(const PEImage& image) {
  return image.GetImageSectionHeaderByName(".thunks") &&
         image.GetImageSectionHeaderByName(".syzygy");
}

}  // namespace win

bool IsBinaryInstrumented() {
  // 0 not known yet, 1 instrumented, 2 not; racing first callers store the same answer.
  static std::atomic<int> state{0};
  // Relaxed order is enough, as no other data is published through this value.
  int known = state.load(std::memory_order_relaxed);
  if (known == 0) {
    Dl_info info;
    const void* base_address = nullptr;
    if (dladdr(reinterpret_cast<void*>(&IsBinaryInstrumented), &info) != 0) {
      base_address = info.dli_fbase;
    }
    // With a null base the image has no sections, so a failed lookup is stored as 2 and not tried
    // again.
    win::PEImage image(base_address);
    known = win::IsInstrumentedImage(image) ? 1 : 2;
    state.store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

}  // namespace base
