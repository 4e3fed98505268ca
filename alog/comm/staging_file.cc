#include "staging_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "alogger.h"
#include "log_crypt.h"
#include "mapping_fault_guard.h"

namespace {

std::string Describe(const char* step, const std::string& path, int error) {
  return std::string(step) + ": " + std::strerror(error) + ": \"" + path + "\"";
}

void ReportFailure(const char* step, const char* path, int error) {
  alog_report_boost_error(Describe(step, path, error).c_str());
}

// Reads into `image` what replay takes from the file's first `held` bytes: the block header and
// the text it counts; the rest of the image stays zero. False when the
// file cannot be read.
bool ReadBlockToReplay(const platform::ReservedFile& file, char* image, size_t held) {
  const size_t header = LogCrypt::kHeaderLen;
  if (held < header) return file.ReadAt(image, held, 0) == held;
  if (file.ReadAt(image, header, 0) != header) return false;
  if (!LogCrypt::IsMagic(static_cast<uint8_t>(image[0]))) return true;
  const size_t counted = LogCrypt().GetLogLen(image);
  const size_t text = std::min(counted, held - header);
  return file.ReadAt(image + header, text, static_cast<off_t>(header)) == text;
}

// Keeps the compiler from moving the header's copy ahead of the text's: a process killed between
// the two must leave a header that counts only text already in the file.
void TextBeforeHeader() { std::atomic_signal_fence(std::memory_order_seq_cst); }

}  // namespace

void StagingMapping::Close() {
  UnmapMirror();
  file_.Close();  // also drops the lock
  image_.reset();
  failure_.clear();
  size_ = 0;
  file_text_end_ = 0;
}

bool StagingMapping::MapMirror() {
  const int flags = MAP_SHARED | (mirror_ ? MAP_FIXED : 0);
  void* mapped = mmap(mirror_, size_, PROT_READ | PROT_WRITE, flags, file_.fd(), 0);
  if (mapped == MAP_FAILED) return false;
  if (!mirror_) {
    if (!alog_internal::GuardMapping(mapped, size_, &faulted_)) {
      munmap(mapped, size_);
      errno = EBUSY;
      return false;
    }
    mirror_ = static_cast<char*>(mapped);
  }
  faulted_.store(false, std::memory_order_release);
  return true;
}

void StagingMapping::UnmapMirror() {
  if (!mirror_) return;
  alog_internal::UnguardMapping(mirror_);
  munmap(mirror_, size_);
  mirror_ = nullptr;
}

bool StagingMapping::Detach(const char* step, int error) {
  failure_ = Describe(step, path_, error);
  UnmapMirror();
  file_.Truncate(0);
  file_.Close();
  return false;
}

std::string StagingMapping::TakeFailure() {
  std::string failure;
  failure.swap(failure_);
  return failure;
}

bool StagingMapping::Repair(size_t used) {
  if (used > size_) used = size_;
  // Every byte of the area, text first: the writes allocate what a cut released, so the pages
  // mapped next are backed, and a full disk shows here as a failed write.
  const size_t header = LogCrypt::kHeaderLen;
  if (!file_.WriteAt(image_.get() + header, size_ - header, static_cast<off_t>(header)) ||
      !file_.WriteAt(image_.get(), header, 0)) {
    return Detach("write", errno);
  }
  file_text_end_ = size_;
  if (!MapMirror()) return Detach("mmap", errno);
  return true;
}

bool StagingMapping::Store(size_t from, size_t to) {
  if (!mirror_) return false;
  const size_t header = LogCrypt::kHeaderLen;
  if (to > size_) to = size_;
  if (from < header) from = header;
  if (to > from) std::memcpy(mirror_ + from, image_.get() + from, to - from);
  file_text_end_ = std::max({file_text_end_, to, header});
  TextBeforeHeader();
  std::memcpy(mirror_, image_.get(), header);
  if (!faulted_.load(std::memory_order_acquire)) return true;
  return Repair(to);
}

bool StagingMapping::Clear(size_t length) {
  if (!mirror_) return false;
  // Pages already zero are not touched: each first write to one costs a fault.
  std::memset(mirror_, 0, std::min(length, file_text_end_));
  if (length >= file_text_end_) file_text_end_ = 0;
  if (!faulted_.load(std::memory_order_acquire)) return true;
  return Repair(0);
}

bool StagingMapping::Recheck(size_t used, bool* cut) {
  *cut = false;
  if (!mirror_) return false;
  if (!faulted_.load(std::memory_order_acquire) && file_.HoldsAtLeast(size_)) return true;
  *cut = true;
  return Repair(used);
}

bool MapStagingFile(const char* path, size_t size, StagingMapping& mapping) {
  if (!path || *path == '\0' || size == 0) return false;
  mapping.Close();
  mapping.path_ = path;

  // Not through a link, and not blocked by a FIFO in its place.
  if (!mapping.file_.Open(path, 0644)) {
    ReportFailure("open", path, errno);
    return false;
  }
  // A second process with the same folder and prefix falls back to memory of its own.
  if (flock(mapping.file_.fd(), LOCK_EX | LOCK_NB) != 0) {
    mapping.file_.Close();
    return false;
  }
  const int64_t found = mapping.file_.Size();
  const size_t held = found < 0 ? 0 : std::min(static_cast<size_t>(found), size);
  // Blocks for real, so that a full disk shows here and not at a later store.
  if (found < 0 || !mapping.file_.Reserve(size)) {
    ReportFailure("reserve", path, errno);
    mapping.file_.Close();
    return false;
  }
  mapping.image_.reset(new (std::nothrow) char[size]());
  if (!mapping.image_ || !ReadBlockToReplay(mapping.file_, mapping.image_.get(), held)) {
    ReportFailure("read", path, errno);
    mapping.Close();
    return false;
  }
  mapping.size_ = size;
  mapping.file_text_end_ = held;
  // The bytes the reservation added are written through once, so that no page of the mapping
  // waits for a block to be converted when it is first written; what the file held was written
  // before.
  if (held < size &&
      !mapping.file_.WriteAt(mapping.image_.get() + held, size - held, static_cast<off_t>(held))) {
    ReportFailure("write", path, errno);
    mapping.Close();
    return false;
  }
  if (!mapping.MapMirror()) {
    ReportFailure("mmap", path, errno);
    mapping.Close();
    return false;
  }
  return true;
}

void UnmapStagingFile(StagingMapping& mapping) { mapping.Close(); }
