#include "logfile/mapped_log_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace obase {
namespace {

// The smallest buffer that holds the count word and some data.
constexpr int kMinimumMapSize = 8;
// What a stale buffer of another size may hand over at most: it could be any file.
constexpr int64_t kMaxStaleBytes = 16 << 20;

int32_t ReadCountWord(const char* data) {
  int32_t count;
  std::memcpy(&count, data, sizeof(count));
  return count;
}

}  // namespace

const char MappedLogBuffer::kLoadBeginMarker[] =
    "\r\n -----------------------load from mmap file begin-----------------------\r\n";
const char MappedLogBuffer::kLoadEndMarker[] =
    "\r\n -----------------------load from mmap file end-----------------------\r\n";

MappedLogBuffer::~MappedLogBuffer() { CloseFile(); }

// The count word of the file, or 0 when it is too short to hold one.
int32_t MappedLogBuffer::ReadStoredCount() const {
  char word[sizeof(int32_t)];
  return file_.ReadAt(word, sizeof(word), 0) == sizeof(word) ? ReadCountWord(word) : 0;
}

bool MappedLogBuffer::Open(const std::string& path, int size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CloseFile();
  path_ = path;
  // Not through a link, and not blocked by a FIFO put in its place.
  if (!file_.Open(path, 0644)) return false;
  int map_size = size;
  const int64_t file_size = file_.Size();
  if (file_size != 0 && file_size != size) {
    // A buffer of another size: hand over what it held and start a fresh one.
    const int64_t available = file_size - kDataOffset;
    // The stored count is not trusted beyond the bytes that are there.
    const int64_t count =
        std::max<int64_t>(0, std::min({int64_t{ReadStoredCount()}, available, kMaxStaleBytes}));
    const std::string stale = file_.ReadAt(static_cast<size_t>(count), kDataOffset);
    const bool emptied = file_.Truncate(0);
    if (emptied && !stale.empty() && flush_) flush_(kLoadBeginMarker + stale + kLoadEndMarker);
    if (!emptied && file_size >= kMinimumMapSize && file_size <= INT32_MAX) {
      map_size = static_cast<int>(file_size);
    }
  }
  // Blocks for real: without them every write would fail.
  if (map_size < kMinimumMapSize || !file_.Reserve(static_cast<size_t>(map_size))) {
    file_.Close();
    return false;
  }
  map_size_ = map_size;
  broken_ = false;
  LoadExisting();
  return true;
}

bool MappedLogBuffer::LoadExisting() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (loaded_ || !file_.is_open()) return true;
  // A damaged count word must not lead outside the buffer.
  const int32_t stored = ReadStoredCount();
  used_ = std::max(0, std::min(stored, map_size_ - kDataOffset));
  if (used_ > 0 && flush_) {
    const std::string staged = file_.ReadAt(static_cast<size_t>(used_), kDataOffset);
    std::string text = kLoadBeginMarker + staged;
    if (staged.size() == static_cast<size_t>(used_)) text += kLoadEndMarker;
    if (flush_(text)) Clear();
  } else if (stored != used_) {
    StoreUsed();
  }
  loaded_ = true;
  return true;
}

bool MappedLogBuffer::IsLoaded() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return loaded_;
}

int MappedLogBuffer::ReadAll(std::string& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!file_.is_open()) return 0;
  out += file_.ReadAt(static_cast<size_t>(used_), kDataOffset);
  return used_;
}

bool MappedLogBuffer::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!file_.is_open()) return true;
  used_ = 0;
  if (!StillWhole()) return false;
  if (!file_.WriteZerosAt(static_cast<size_t>(map_size_), 0)) {
    broken_ = true;
    return false;
  }
  ::fdatasync(file_.fd());
  return true;
}

bool MappedLogBuffer::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!loaded_) {
    LoadExisting();
  } else if (used_ >= 1) {
    std::string text;
    if (ReadAll(text) == static_cast<int>(text.size()) && flush_ && flush_(text)) Clear();
  }
  CloseFile();
  return true;
}

bool MappedLogBuffer::Append(const char* data, size_t length) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!file_.is_open() || broken_) return false;
  if (length == 0) return true;
  if (length > static_cast<size_t>(map_size_ - kDataOffset - used_)) return false;
  if (!StillWhole() || !WriteAt(data, length, kDataOffset + used_)) return false;
  used_ += static_cast<int>(length);
  return StoreUsed();
}

bool MappedLogBuffer::StoreUsed() {
  const int32_t count = used_;
  return WriteAt(&count, sizeof(count), 0);
}

bool MappedLogBuffer::StillWhole() {
  if (!file_.HoldsAtLeast(static_cast<size_t>(map_size_))) broken_ = true;
  return !broken_;
}

bool MappedLogBuffer::WriteAt(const void* data, size_t length, off_t offset) {
  if (!file_.WriteAt(data, length, offset)) broken_ = true;
  return !broken_;
}

void MappedLogBuffer::CloseFile() { file_.Close(); }

}  // namespace obase
