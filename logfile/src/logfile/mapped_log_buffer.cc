#include "logfile/mapped_log_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// Reads up to `length` bytes at `offset`; fewer when the file ends or fails first.
std::string ReadAt(int fd, size_t length, off_t offset) {
  std::string out(length, '\0');
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, &out[got], length - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

// The count word of the file, or 0 when it is too short to hold one.
int32_t ReadStoredCount(int fd) {
  const std::string word = ReadAt(fd, sizeof(int32_t), 0);
  return word.size() == sizeof(int32_t) ? ReadCountWord(word.data()) : 0;
}

}  // namespace

const char MappedLogBuffer::kLoadBeginMarker[] =
    "\r\n -----------------------load from mmap file begin-----------------------\r\n";
const char MappedLogBuffer::kLoadEndMarker[] =
    "\r\n -----------------------load from mmap file end-----------------------\r\n";

MappedLogBuffer::~MappedLogBuffer() { CloseFile(); }

bool MappedLogBuffer::Open(const std::string& path, int size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CloseFile();
  path_ = path;
  // Not through a link, and not blocked by a FIFO put in its place (refused below).
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  int map_size = size;
  const off_t file_size = info.st_size;
  if (file_size != 0 && file_size != size) {
    // A buffer of another size: hand over what it held and start a fresh one.
    const int64_t available = static_cast<int64_t>(file_size) - kDataOffset;
    // The stored count is not trusted beyond the bytes that are there.
    const int64_t count =
        std::max<int64_t>(0, std::min({int64_t{ReadStoredCount(fd)}, available, kMaxStaleBytes}));
    const std::string stale = ReadAt(fd, static_cast<size_t>(count), kDataOffset);
    const bool emptied = ::ftruncate(fd, 0) == 0;
    if (emptied && !stale.empty() && flush_) flush_(kLoadBeginMarker + stale + kLoadEndMarker);
    if (!emptied && file_size >= kMinimumMapSize && file_size <= INT32_MAX) {
      map_size = static_cast<int>(file_size);
    }
  }
  // Blocks for real, unlike a size set with ftruncate: without them every write would fail.
  if (map_size < kMinimumMapSize || ::posix_fallocate(fd, 0, map_size) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  map_size_ = map_size;
  broken_ = false;
  LoadExisting();
  return true;
}

bool MappedLogBuffer::LoadExisting() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (loaded_ || fd_ < 0) return true;
  // A damaged count word must not lead outside the buffer.
  const int32_t stored = ReadStoredCount(fd_);
  used_ = std::max(0, std::min(stored, map_size_ - kDataOffset));
  if (used_ > 0 && flush_) {
    const std::string staged = ReadAt(fd_, static_cast<size_t>(used_), kDataOffset);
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
  if (fd_ < 0) return 0;
  out += ReadAt(fd_, static_cast<size_t>(used_), kDataOffset);
  return used_;
}

bool MappedLogBuffer::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (fd_ < 0) return true;
  used_ = 0;
  if (!StillWhole()) return false;
  static const char kZeros[4096] = {};
  for (off_t offset = 0; offset < map_size_; offset += sizeof(kZeros)) {
    const size_t length = std::min<size_t>(sizeof(kZeros), static_cast<size_t>(map_size_ - offset));
    if (!WriteAt(kZeros, length, offset)) return false;
  }
  ::fdatasync(fd_);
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
  if (fd_ < 0 || broken_) return false;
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
  struct stat info;
  if (::fstat(fd_, &info) != 0 || info.st_size < map_size_) broken_ = true;
  return !broken_;
}

bool MappedLogBuffer::WriteAt(const void* data, size_t length, off_t offset) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(fd_, bytes + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_ = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void MappedLogBuffer::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace obase
