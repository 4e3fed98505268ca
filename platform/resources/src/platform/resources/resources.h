#pragma once

// Resources carried in the executable: blobs appended to the ELF file after linking, behind a
// small directory and a footer:
//   [image][blob...][directory: count x 32 bytes][footer: 24 bytes]
// Directory entry: type (12 bytes, UTF-8, NUL-padded), id (u32 LE), offset from the start of
// the file (u64 LE), size (u64 LE). Footer: directory offset (u64 LE), entry count (u32 LE),
// reserved (u32, 0), magic "VOKRSRC1". A missing or damaged footer means "no resources".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr char kResourceMagic[] = "VOKRSRC1";
inline constexpr size_t kResourceEntrySize = 32;
inline constexpr size_t kResourceFooterSize = 24;
inline constexpr size_t kResourceTypeSize = 12;
inline constexpr uint32_t kMaxResources = 64;
// The largest program or blob the packing step reads (it holds them in memory whole).
inline constexpr size_t kMaxResourceFileBytes = size_t{1} << 30;

// A read-only block that lives as long as its Resources; null and 0 when there is none.
struct ResourceView {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class Resources {
 public:
  // The resources of a packed file, mapped read-only; an object without resources when the
  // file cannot be read or carries no valid directory.
  static std::unique_ptr<Resources> OpenFile(const std::string& path);
  // This program's own resources (/proc/self/exe), mapped on first use and kept to the end.
  static const Resources& Self();

  ~Resources();
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  // The blob of that type and id, used in place; (null, 0) when missing or empty.
  ResourceView Find(const std::string& type, uint32_t id) const;
  size_t count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string type;
    uint32_t id;
    uint64_t offset;
    uint64_t size;
  };
  Resources() = default;

  const uint8_t* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  std::vector<Entry> entries_;
};

struct ResourceBlob {
  std::string type;
  uint32_t id = 0;
  std::string data;
};

// Appends `blobs` with their directory and footer to `path`, replacing resources appended
// before. The file is rewritten through a temp file and keeps its mode. False with `error` set
// on failure.
bool AppendResources(const std::string& path, const std::vector<ResourceBlob>& blobs,
                     std::string* error);

}  // namespace platform
