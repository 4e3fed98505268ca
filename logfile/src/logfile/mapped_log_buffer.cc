#include "logfile/mapped_log_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "logfile/open_file_utf8.h"

namespace obase {
namespace {

// The smallest buffer that holds the count word and some data.
constexpr int kMinimumMapSize = 8;

bool ReadWholeFile(const std::string& path, std::string& out) {
  FILE* file = OpenFileUtf8(path, "rb");
  if (!file) return false;
  char chunk[8192];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) out.append(chunk, got);
  std::fclose(file);
  return true;
}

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

MappedLogBuffer::~MappedLogBuffer() { Unmap(); }

bool MappedLogBuffer::Open(const std::string& path, int size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  path_ = path;
  int map_size = size;
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t file_size = info.st_size;
    if (file_size == 0) {
      if (::unlink(path.c_str()) != 0) return false;
    } else if (file_size != size) {
      // A buffer of another size: hand over what it held and start a fresh one.
      std::string stale;
      ReadWholeFile(path, stale);
      const bool removed = ::unlink(path.c_str()) == 0;
      if (removed && stale.size() >= static_cast<size_t>(kDataOffset)) {
        // The stored count is not trusted beyond the bytes that are there.
        const int64_t stored = ReadCountWord(stale.data());
        const int64_t available = static_cast<int64_t>(stale.size()) - kDataOffset;
        const int64_t count = std::max<int64_t>(0, std::min(stored, available));
        if (count > 0 && flush_) {
          flush_(std::string(kLoadBeginMarker) + stale.substr(kDataOffset, count) + kLoadEndMarker);
        }
      } else if (!removed && file_size >= kMinimumMapSize && file_size <= INT32_MAX) {
        map_size = static_cast<int>(file_size);
      }
    }
  }
  if (map_size < kMinimumMapSize) return false;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || (opened.st_size < map_size && ::ftruncate(fd, map_size) != 0)) {
    ::close(fd);
    return false;
  }
  void* view = ::mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  view_ = static_cast<char*>(view);
  map_size_ = map_size;
  LoadExisting();
  return true;
}

bool MappedLogBuffer::LoadExisting() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (loaded_ || !view_) return true;
  // A damaged count word must not lead outside the view.
  const int32_t stored = ReadCountWord(view_);
  used_ = std::max(0, std::min(stored, map_size_ - kDataOffset));
  write_position_ = view_ + kDataOffset + used_;
  if (used_ > 0 && flush_) {
    std::string text = kLoadBeginMarker;
    text.append(view_ + kDataOffset, used_);
    text += kLoadEndMarker;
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
  if (!view_) return 0;
  out.append(view_ + kDataOffset, used_);
  return used_;
}

bool MappedLogBuffer::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!view_) return true;
  write_position_ = view_ + kDataOffset;
  used_ = 0;
  std::memset(view_, 0, map_size_);
  ::msync(view_, map_size_, MS_SYNC);
  ::fsync(fd_);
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
  Unmap();
  return true;
}

void MappedLogBuffer::Append(const char* data, size_t length) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!view_ || length == 0) return;
  std::memcpy(write_position_, data, length);
  write_position_ += length;
  used_ += static_cast<int>(length);
  StoreUsed();
}

void MappedLogBuffer::StoreUsed() {
  const int32_t count = used_;
  std::memcpy(view_, &count, sizeof(count));
}

void MappedLogBuffer::Unmap() {
  if (view_) ::munmap(view_, map_size_);
  view_ = nullptr;
  write_position_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace obase
