#include "library_file.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/file_read.h"
#include "common/scoped_fd.h"

namespace host_support {
namespace {

// Reads sizeof(T) bytes at `offset`; false when the file ends first or the read fails.
template <typename T>
bool ReadAt(int fd, uint64_t offset, T* out) {
  auto* bytes = reinterpret_cast<char*>(out);
  size_t done = 0;
  while (done < sizeof(T)) {
    const ssize_t n = pread(fd, bytes + done, sizeof(T) - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The end of `count` pieces of `piece_size` bytes from `offset`, UINT64_MAX when past any file.
uint64_t EndOf(uint64_t offset, uint64_t count, uint64_t piece_size) {
  const unsigned __int128 end =
      static_cast<unsigned __int128>(offset) + static_cast<unsigned __int128>(count) * piece_size;
  return end > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(end);
}

std::string PastTheEnd(const std::string& part, uint64_t end, uint64_t size) {
  return "the file is cut short: " + part + " reaches byte " + std::to_string(end) +
         ", the file holds " + std::to_string(size) + " bytes";
}

// What the ELF headers of the file open on `fd`, of `size` bytes, place past its end; empty when
// nothing.
std::string PartPastTheEnd(int fd, const Elf64_Ehdr& header, uint64_t size) {
  const uint64_t program_headers_end = EndOf(header.e_phoff, header.e_phnum, header.e_phentsize);
  if (program_headers_end > size)
    return PastTheEnd("its program header table", program_headers_end, size);
  // Any other entry size dlopen refuses by itself.
  if (header.e_phentsize == sizeof(Elf64_Phdr)) {
    for (unsigned i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr program_header;
      if (!ReadAt(fd, header.e_phoff + uint64_t{i} * sizeof(Elf64_Phdr), &program_header))
        return "its program header " + std::to_string(i) + " cannot be read";
      const uint64_t end = EndOf(program_header.p_offset, 1, program_header.p_filesz);
      if (end > size) return PastTheEnd("program header " + std::to_string(i), end, size);
    }
  }
  // With more sections than the header can count, the first entry holds the count.
  const uint64_t sections = header.e_shnum == 0 && header.e_shoff != 0 ? 1 : header.e_shnum;
  const uint64_t section_headers_end = EndOf(header.e_shoff, sections, header.e_shentsize);
  if (section_headers_end > size)
    return PastTheEnd("its section header table", section_headers_end, size);
  return std::string();
}

}  // namespace

bool CheckLibraryFile(const std::string& path, std::string* why) {
  const common::ScopedFd fd = common::OpenNamedFile(path, SIZE_MAX, why);
  if (!fd.is_valid()) return false;
  struct stat info;
  if (fstat(fd.get(), &info) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  Elf64_Ehdr header;
  if (!ReadAt(fd.get(), 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64)
    return true;
  *why = PartPastTheEnd(fd.get(), header, static_cast<uint64_t>(info.st_size));
  return why->empty();
}

}  // namespace host_support
