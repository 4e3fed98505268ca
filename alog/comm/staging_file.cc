#include "staging_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "alogger.h"

namespace {

void ReportFailure(const char* step, const char* path, int error) {
  std::string text = std::string(step) + ": " + std::strerror(error) + ": \"" + path + "\"";
  alog_report_boost_error(text.c_str());
}

}  // namespace

void StagingMapping::Close() {
  if (data_) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);  // also drops the lock
  data_ = nullptr;
  size_ = 0;
  fd_ = -1;
}

bool MapStagingFile(const char* path, size_t size, StagingMapping& mapping) {
  if (!path || strnlen(path, 128) == 0 || size == 0) return false;
  mapping.Close();

  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    ReportFailure("open", path, errno);
    return false;
  }
  // A second process with the same folder and prefix falls back to memory of its own.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // A shorter file would fault past its end; grow it (zero-filled) first.
  if (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ReportFailure("resize", path, errno);
    close(fd);
    return false;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    ReportFailure("mmap", path, errno);
    close(fd);
    return false;
  }
  mapping.data_ = static_cast<char*>(data);
  mapping.size_ = size;
  mapping.fd_ = fd;
  return true;
}

void UnmapStagingFile(StagingMapping& mapping) { mapping.Close(); }
