/*
 * Reads blobs appended to the end of a program file and writes them there. ParseDirectory serves
 * both directions: OpenFile maps a file and keeps the mapping only if the trailing directory
 * checks out, and AppendResources uses the same check to find where earlier blobs begin before it
 * adds new ones. Find hands out pointers straight into the mapping, so a view is valid only while
 * its Resources object exists. OpenFile reports failure through an object without entries, not
 * through a null pointer.
 */
#include "platform/resources/resources.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/utf.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/regular_file.h"

namespace platform {
namespace {

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t ReadU64(const uint8_t* p) {
  return static_cast<uint64_t>(ReadU32(p)) | static_cast<uint64_t>(ReadU32(p + 4)) << 32;
}

void AppendU32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void AppendU64(std::string* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct Directory {
  uint64_t image_end = 0;  // where the appended part begins
  struct Item {
    std::string type;
    uint32_t id;
    uint64_t offset;
    uint64_t size;
  };
  std::vector<Item> items;
};

// Reads and checks the directory at the end of `data`; false when there is none or it is
// damaged (every blob must lie before the directory, the directory right before the footer).
bool ParseDirectory(const uint8_t* data, uint64_t size, Directory* directory) {
  if (size < kResourceFooterSize) return false;
  const uint8_t* footer = data + size - kResourceFooterSize;
  if (std::memcmp(footer + 16, kResourceMagic, 8) != 0) return false;
  uint64_t dir_offset = ReadU64(footer);
  uint32_t count = ReadU32(footer + 8);
  if (count > kMaxResources) return false;
  if (dir_offset > size - kResourceFooterSize) return false;
  // The directory must fill the gap up to the footer exactly: 3 entries need 96 bytes, no more and
  // no less. The check above keeps this subtraction from wrapping, and together they keep every
  // entry read below inside data.
  if (size - kResourceFooterSize - dir_offset != uint64_t{count} * kResourceEntrySize) return false;
  Directory parsed;
  parsed.image_end = dir_offset;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + dir_offset + uint64_t{i} * kResourceEntrySize;
    Directory::Item item;
    const char* type = reinterpret_cast<const char*>(entry);
    // A type of the full 12 bytes has no terminating NUL, so the length must be bounded here.
    item.type.assign(type, strnlen(type, kResourceTypeSize));
    item.id = ReadU32(entry + 12);
    item.offset = ReadU64(entry + 16);
    item.size = ReadU64(entry + 24);
    // Compares by subtraction because offset + size could wrap around in a damaged entry and pass.
    if (item.offset > dir_offset || item.size > dir_offset - item.offset) return false;
    // The lowest offset of a non-empty blob marks the end of the image; without such a blob it
    // stays at the directory.
    if (item.size > 0 && item.offset < parsed.image_end) parsed.image_end = item.offset;
    parsed.items.push_back(std::move(item));
  }
  *directory = std::move(parsed);
  return true;
}

}  // namespace

std::unique_ptr<Resources> Resources::OpenFile(const std::string& path) {
  std::unique_ptr<Resources> resources(new Resources);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return resources;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    close(fd);
    return resources;
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  if (mapping == MAP_FAILED) return resources;
  Directory directory;
  if (!ParseDirectory(static_cast<const uint8_t*>(mapping), size, &directory)) {
    munmap(mapping, size);
    return resources;
  }
  resources->mapping_ = static_cast<const uint8_t*>(mapping);
  resources->mapping_size_ = size;
  for (auto& item : directory.items) {
    resources->entries_.push_back({std::move(item.type), item.id, item.offset, item.size});
  }
  return resources;
}

const Resources& Resources::Self() {
  // The released object is never deleted, so views from it stay valid even while static objects
  // are destroyed at exit.
  static const Resources* self = OpenFile("/proc/self/exe").release();
  return *self;
}

Resources::~Resources() {
  if (mapping_) munmap(const_cast<uint8_t*>(mapping_), mapping_size_);
}

ResourceView Resources::Find(const std::string& type, uint32_t id) const {
  // With a duplicate type and id the first one appended wins, since entries_ keeps the directory
  // order.
  for (const Entry& entry : entries_) {
    if (entry.type == type && entry.id == id) {
      if (entry.size == 0) return {};
      return {mapping_ + entry.offset, static_cast<size_t>(entry.size)};
    }
  }
  return {};
}

bool AppendResources(const std::string& path, const std::vector<ResourceBlob>& blobs,
                     std::string* error) {
  if (blobs.size() > kMaxResources) {
    *error = "too many resources";
    return false;
  }
  // The program's path and the types are the packer's command line: shown as given.
  const std::string shown = common::EscapedBytes(path);
  std::string file;
  if (!ReadRegularFile(path, kMaxResourceFileBytes, &file)) {
    *error = "cannot read " + shown;
    return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = "cannot stat " + shown;
    return false;
  }
  Directory old;
  if (ParseDirectory(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &old)) {
    // For a 16-byte image with one 13-byte blob, the directory starts at 29 and image_end is 16,
    // so blob, directory and footer all go.
    file.resize(old.image_end);  // packed before: replace what was appended
  }
  std::string directory;
  for (const ResourceBlob& blob : blobs) {
    if (blob.type.empty() || blob.type.size() > kResourceTypeSize) {
      *error = "bad resource type \"" + common::EscapedBytes(blob.type) + "\"";
      return false;
    }
    uint64_t offset = file.size();
    file += blob.data;
    std::string type = blob.type;
    // Padding to 12 bytes keeps each entry at 12 + 4 + 8 + 8 = 32 bytes, the step ParseDirectory
    // takes.
    type.resize(kResourceTypeSize, '\0');
    directory += type;
    AppendU32(&directory, blob.id);
    AppendU64(&directory, offset);
    AppendU64(&directory, blob.data.size());
  }
  uint64_t dir_offset = file.size();
  file += directory;
  AppendU64(&file, dir_offset);
  AppendU32(&file, static_cast<uint32_t>(blobs.size()));
  AppendU32(&file, 0);
  file.append(kResourceMagic, 8);
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  if (!WriteFileAtomically(path, file, st.st_mode & 07777)) {
    *error = "cannot write " + shown;
    return false;
  }
  return true;
}

}  // namespace platform
