#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace base {
namespace win {

// The image of a loaded module (an ELF object here), seen from its load address.
class PEImage {
 public:
  struct Section {
    std::string name;
    uint64_t address;
    uint64_t size;
  };

  // `module` is the module's load address (as dladdr reports it).
  explicit PEImage(const void* module);
  virtual ~PEImage();

  // The address `rva` bytes into the image; null for 0.
  virtual void* RVAToAddr(uintptr_t rva) const;

  // The first section whose name equals `name` in its first 8 characters, ignoring case; null
  // when there is none (or for a null name).
  const Section* GetImageSectionHeaderByName(const char* name) const;

  const std::vector<Section>& sections() const { return sections_; }

 private:
  void ReadSections(const std::string& path);

  const void* module_;
  std::vector<Section> sections_;
};

// Whether `address` lies in a loaded segment of the main program (the first object the dynamic
// linker lists), not in a shared library.
bool IsInMainProgram(const void* address);

// Whether an image was rewritten by an instrumentation tool: it has both a ".thunks" and a
// ".syzygy" section.
bool IsInstrumentedImage(const PEImage& image);

}  // namespace win

// Whether this library's own image is instrumented; decided once.
bool IsBinaryInstrumented();

}  // namespace base
