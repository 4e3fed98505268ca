#include "staging_file.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "alogger.h"
#include "log_crypt.h"

namespace {

std::string Describe(const char* step, const std::string& path, int error) {
  return std::string(step) + ": " + std::strerror(error) + ": \"" + path + "\"";
}

void ReportFailure(const char* step, const char* path, int error) {
  alog_report_boost_error(Describe(step, path, error).c_str());
}

}  // namespace

void StagingMapping::Close() {
  file_.Close();  // also drops the lock
  image_.reset();
  failure_.clear();
  size_ = 0;
}

bool StagingMapping::Detach(const char* step) {
  failure_ = Describe(step, path_, errno);
  file_.Close();
  return false;
}

std::string StagingMapping::TakeFailure() {
  std::string failure;
  failure.swap(failure_);
  return failure;
}

bool StagingMapping::Store(size_t offset, const char* text, size_t length, const char* header) {
  if (!file_.is_open()) return false;
  if (offset < LogCrypt::kHeaderLen || offset > size_ || length > size_ - offset) return false;
  if (length > 0 && !file_.WriteAt(text, length, static_cast<off_t>(offset))) {
    return Detach("write");
  }
  // The header last, so that a crash in between never counts text the file does not hold.
  if (!file_.WriteAt(header, LogCrypt::kHeaderLen, 0)) return Detach("write");
  return true;
}

bool StagingMapping::Clear(size_t length) {
  if (!file_.is_open()) return false;
  return file_.WriteZerosAt(length < size_ ? length : size_, 0) || Detach("write");
}

bool StagingMapping::Recheck(bool* cut) {
  *cut = false;
  if (!file_.is_open()) return false;
  if (file_.HoldsAtLeast(size_)) return true;
  *cut = true;
  return file_.Reserve(size_) || Detach("reserve");
}

bool MapStagingFile(const char* path, size_t size, StagingMapping& mapping) {
  if (!path || strnlen(path, 128) == 0 || size == 0) return false;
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
  // Blocks for real, so that a full disk shows here and not at a later store.
  if (!mapping.file_.Reserve(size)) {
    ReportFailure("reserve", path, errno);
    mapping.file_.Close();
    return false;
  }
  mapping.image_.reset(new (std::nothrow) char[size]());
  if (!mapping.image_ || mapping.file_.ReadAt(mapping.image_.get(), size, 0) != size) {
    ReportFailure("read", path, errno);
    mapping.Close();
    return false;
  }
  mapping.size_ = size;
  return true;
}

void UnmapStagingFile(StagingMapping& mapping) { mapping.Close(); }
