/*
 * Keeps byte records under numeric ids in a single file, made of a header, a directory and the
 * record contents. Read and Write hold the named mutex from start to end, load the whole file
 * under a file lock and validate it before using its directory. A change is made by rebuilding the
 * complete image in memory, and Store then adds the digest and replaces the file. A file that
 * fails validation is removed, so its records are lost and a later Write starts afresh.
 */
#include "device/keyed_record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/file_read.h"
#include "common/scoped_fd.h"

namespace ovdev {
namespace {

// The header holds the magic at 0, the version at 4, the digest at 8 to 23 and the record count at
// 24. The digest covers everything from the count to the end of the image.
constexpr size_t kDigestOffset = 8;
constexpr size_t kCountOffset = 24;

struct Entry {
  uint32_t id;
  uint32_t offset;
  uint32_t length;
};

// Reads the low byte first on any host: bytes 01 02 00 00 give 513. The caller must make sure that
// four bytes exist at `at`.
uint32_t GetU32(const std::string& image, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(image[at + i]);
  return value;
}

void PutU32(std::string* image, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*image)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void AppendU32(std::string* image, uint32_t value) {
  image->append(4, '\0');
  PutU32(image, image->size() - 4, value);
}

// Directory entries that lie wholly inside the image.
std::vector<Entry> ReadDirectory(const std::string& image) {
  std::vector<Entry> entries;
  if (image.size() < KeyedRecordFile::kHeaderSize) return entries;
  uint64_t count = GetU32(image, kCountOffset);
  for (uint64_t i = 0; i < count; ++i) {
    // The 64-bit arithmetic keeps a huge count from wrapping round, and the loop ends at the first
    // entry that would pass the end of the image. Only the entries are checked here, not the
    // contents they point to.
    uint64_t at = KeyedRecordFile::kHeaderSize + KeyedRecordFile::kEntrySize * i;
    if (at + KeyedRecordFile::kEntrySize > image.size()) break;
    entries.push_back({GetU32(image, at), GetU32(image, at + 4), GetU32(image, at + 8)});
  }
  return entries;
}

// Builds a whole image (digest left zero) from the records in order.
std::string BuildImage(const std::string& magic_and_version,
                       const std::vector<std::pair<uint32_t, std::string>>& records) {
  std::string image = magic_and_version;
  // Room for the digest, which Store fills in once the rest of the image is final.
  image.append(16, '\0');
  AppendU32(&image, static_cast<uint32_t>(records.size()));
  // Contents start right after the directory and follow each other without gaps, as Validate
  // demands. Two records of 5 and 3 bytes get offsets 28 + 2 * 12 = 52 and 57, and the image ends
  // at 60.
  uint32_t offset = static_cast<uint32_t>(KeyedRecordFile::kHeaderSize +
                                          KeyedRecordFile::kEntrySize * records.size());
  for (const auto& record : records) {
    AppendU32(&image, record.first);
    AppendU32(&image, offset);
    AppendU32(&image, static_cast<uint32_t>(record.second.size()));
    offset += static_cast<uint32_t>(record.second.size());
  }
  for (const auto& record : records) image += record.second;
  return image;
}

// Call this only with a validated image, because substr throws when an offset lies behind the end.
// The order is that of ReadDirectory, so an index into one list fits the other.
std::vector<std::pair<uint32_t, std::string>> Records(const std::string& image) {
  std::vector<std::pair<uint32_t, std::string>> records;
  for (const Entry& entry : ReadDirectory(image)) {
    records.emplace_back(entry.id, image.substr(entry.offset, entry.length));
  }
  return records;
}

}  // namespace

KeyedRecordFile::KeyedRecordFile() : mutex_(kMutexName) {}

KeyedRecordFile::~KeyedRecordFile() = default;

void KeyedRecordFile::SetPath(const std::string& path) {
  NamedMutexLock lock(mutex_);
  path_ = path;
}

bool KeyedRecordFile::Validate(const std::string& image) {
  if (image.size() < kHeaderSize) return false;
  uint8_t digest[16];
  crypt_.Md5(image.data() + kCountOffset, image.size() - kCountOffset, digest);
  if (std::memcmp(digest, image.data() + kDigestOffset, 16) != 0) return false;
  // The digest is unkeyed, so the directory is checked before anything trusts it.
  const uint64_t count = GetU32(image, kCountOffset);
  // Each record must begin exactly where the previous one ended, and the last must end with the
  // image. That rules out overlaps, gaps and trailing bytes, and lets other methods use offsets
  // and lengths as they stand.
  uint64_t expected = kHeaderSize + kEntrySize * count;
  if (expected > image.size()) return false;
  for (const Entry& entry : ReadDirectory(image)) {
    if (entry.offset != expected) return false;
    expected += entry.length;
    if (expected > image.size()) return false;
  }
  return expected == image.size();
}

std::unique_ptr<SharedFolder> KeyedRecordFile::OpenFolder() const {
  const size_t slash = path_.rfind('/');
  return SharedFolder::OpenPath(slash == std::string::npos ? "." : path_.substr(0, slash), false);
}

// Does not wait: a lock held through another open of the file fails at once and is noted in
// found_held_elsewhere_, which other errors leave alone. The lock ends when the caller's
// descriptor is closed.
bool KeyedRecordFile::LockExclusive(int fd) {
  // Opening "without sharing": a second holder makes the open fail.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) found_held_elsewhere_ = true;
  return false;
}

std::string KeyedRecordFile::FileName() const {
  const size_t slash = path_.rfind('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

HRESULT KeyedRecordFile::Read(uint32_t id, std::string* out) {
  NamedMutexLock lock(mutex_);
  if (!lock.locked() || !out) return E_FAIL;
  std::unique_ptr<SharedFolder> folder = OpenFolder();
  if (!folder) return E_FAIL;
  std::string image;
  {
    // The inner scope closes the descriptor and so drops the file lock before the image is
    // examined; the named mutex stays held until the method returns.
    common::ScopedFd fd(folder->OpenFile(FileName(), O_RDONLY));
    if (fd.get() < 0 || !SharedFolder::IsTrusted(fd.get()) || !LockExclusive(fd.get()))
      return E_FAIL;
    // An empty file is a failure here but is not removed: Write creates the file empty before it
    // stores the first image.
    if (!common::ReadWholeRegularFile(fd.get(), SharedFolder::kMaxFileBytes, &image) ||
        image.empty())
      return E_FAIL;
  }
  // A file of another version is removed just like a damaged one, and the caller gets E_FAIL as if
  // the record did not exist.
  if (!Validate(image) || GetU32(image, 4) != kVersion) {
    folder->Remove(FileName());
    return E_FAIL;
  }
  for (const Entry& entry : ReadDirectory(image)) {
    if (entry.id != id) continue;
    if (static_cast<uint64_t>(entry.offset) + entry.length > image.size()) return E_FAIL;
    out->assign(image, entry.offset, entry.length);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT KeyedRecordFile::Write(uint32_t id, const void* data, size_t length) {
  NamedMutexLock lock(mutex_);
  if (!lock.locked()) return E_FAIL;
  std::unique_ptr<SharedFolder> folder = OpenFolder();
  if (!folder) return E_FAIL;
  std::string image;
  {
    // Tries to create the file first and opens the existing one only on EEXIST, so errno must be
    // tested before any other call. Read access is enough, because new content arrives by
    // replacing the file and not through this descriptor.
    int raw = folder->OpenFile(FileName(), O_RDONLY | O_CREAT | O_EXCL, 0644);
    if (raw < 0 && errno == EEXIST) raw = folder->OpenFile(FileName(), O_RDONLY);
    common::ScopedFd fd(raw);
    if (fd.get() < 0 || !SharedFolder::IsOwn(fd.get()) || !LockExclusive(fd.get()) ||
        !common::ReadWholeRegularFile(fd.get(), SharedFolder::kMaxFileBytes, &image)) {
      return E_FAIL;
    }
  }
  // Null data or a zero length asks for the record's deletion. On a file that is still empty such
  // a request ends in AppendCreate, which refuses it with E_INVALIDARG.
  const bool has_data = data != nullptr && length > 0;
  if (image.empty()) return AppendCreate(*folder, id, data, length);
  // This call fails even though the damaged file is now gone; it is the next Write that creates a
  // new one.
  if (!Validate(image)) {
    folder->Remove(FileName());
    return E_FAIL;
  }
  if (!has_data) return Remove(*folder, image, id);
  std::vector<Entry> entries = ReadDirectory(image);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id == id) return Replace(*folder, image, i, data, length);
  }
  return AppendExtend(*folder, image, id, data, length);
}

HRESULT KeyedRecordFile::AppendCreate(const SharedFolder& folder, uint32_t id, const void* data,
                                      size_t length) {
  if (!data || length == 0) return E_INVALIDARG;
  std::string magic_and_version("PFDW");
  AppendU32(&magic_and_version, kVersion);
  return Store(folder, BuildImage(magic_and_version,
                                  {{id, std::string(static_cast<const char*>(data), length)}}));
}

HRESULT KeyedRecordFile::AppendExtend(const SharedFolder& folder, const std::string& image,
                                      uint32_t id, const void* data, size_t length) {
  if (!data || length == 0) return E_INVALIDARG;
  auto records = Records(image);
  records.emplace_back(id, std::string(static_cast<const char*>(data), length));
  // The first 8 bytes, magic and version, are carried over unchanged, while BuildImage works out
  // the count and all offsets again.
  return Store(folder, BuildImage(image.substr(0, 8), records));
}

// `index` must come from ReadDirectory of this same image. The new data may differ in length,
// since the whole image is rebuilt.
HRESULT KeyedRecordFile::Replace(const SharedFolder& folder, const std::string& image, size_t index,
                                 const void* data, size_t length) {
  auto records = Records(image);
  records[index].second.assign(static_cast<const char*>(data), length);
  return Store(folder, BuildImage(image.substr(0, 8), records));
}

// An unknown id gives E_FAIL and leaves the file untouched. Deleting the last record leaves a
// valid image with a count of 0, not an empty file.
HRESULT KeyedRecordFile::Remove(const SharedFolder& folder, const std::string& image, uint32_t id) {
  auto records = Records(image);
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (it->first == id) {
      records.erase(it);
      return Store(folder, BuildImage(image.substr(0, 8), records));
    }
  }
  return E_FAIL;
}

HRESULT KeyedRecordFile::Store(const SharedFolder& folder, std::string image) {
  uint8_t digest[16];
  // Must run after the last change to the image, or Validate will reject the file. The digest
  // field lies outside the hashed range, so writing it does not alter the result.
  crypt_.Md5(image.data() + kCountOffset, image.size() - kCountOffset, digest);
  std::memcpy(&image[kDigestOffset], digest, 16);
  return folder.Replace(FileName(), image, 0644) ? S_OK : E_FAIL;
}

}  // namespace ovdev
