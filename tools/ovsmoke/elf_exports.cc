/*
 * Reads the whole file into memory, checks the ELF magic and class, then walks the section headers
 * to the dynamic symbol table and follows its link to the string table holding the names. Headers
 * and symbols are copied out through one bounds-checked reader.
 */
#include "elf_exports.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "common/file_read.h"
#include "common/utf.h"

namespace ovsmoke {
namespace {

// Far above a library of ours, even built with the sanitizers.
constexpr size_t kMaxLibraryBytes = size_t{1} << 30;

bool Fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

template <typename T>
bool ReadAt(const std::string& image, size_t offset, T* out) {
  // Subtracting only after the first test keeps the unsigned arithmetic from wrapping: with a
  // 100-byte image, offset 90 leaves 10 bytes, too few for a 64-byte section header.
  if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
  std::memcpy(out, image.data() + offset, sizeof(T));
  return true;
}

}  // namespace

bool ReadExportedFunctions(const std::string& path, std::vector<std::string>* names,
                           std::string* error) {
  const std::string shown = common::EscapedBytes(path);
  std::string image;
  std::string why;
  if (!common::ReadNamedFile(path, kMaxLibraryBytes, &image, &why))
    return Fail(error, "cannot read " + shown + ": " + why);

  Elf64_Ehdr header;
  if (!ReadAt(image, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64)
    return Fail(error, shown + " is not a 64-bit ELF file");

  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    if (!ReadAt(image, header.e_shoff + size_t{i} * header.e_shentsize, &section))
      return Fail(error, "truncated section table in " + shown);
    if (section.sh_type != SHT_DYNSYM) continue;

    Elf64_Shdr strings;
    if (!ReadAt(image, header.e_shoff + size_t{section.sh_link} * header.e_shentsize, &strings))
      return Fail(error, "truncated string table in " + shown);
    // An entry size of zero gives no symbols instead of a division by zero; 480 bytes of 24-byte
    // entries give 20.
    const size_t count = section.sh_entsize ? section.sh_size / section.sh_entsize : 0;
    for (size_t s = 0; s < count; ++s) {
      Elf64_Sym symbol;
      if (!ReadAt(image, section.sh_offset + s * section.sh_entsize, &symbol)) break;
      const int bind = ELF64_ST_BIND(symbol.st_info);
      // An undefined section index marks an import, which the library needs rather than offers.
      if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
          (bind != STB_GLOBAL && bind != STB_WEAK) ||
          ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT)
        continue;
      const size_t at = strings.sh_offset + symbol.st_name;
      if (at >= image.size()) continue;
      // The bounded length ends a name at the end of the image when no terminator follows.
      names->emplace_back(image.c_str() + at, strnlen(image.c_str() + at, image.size() - at));
    }
  }
  // Names are appended, so the sort also covers whatever the caller already had in the list.
  std::sort(names->begin(), names->end());
  return true;
}

}  // namespace ovsmoke
