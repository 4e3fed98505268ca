#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A regular file of a data or log folder used as fixed-size storage through positioned reads and
// writes, for buffers whose text must outlive a crash of the process.
//
// A shared mapping of such a file raises SIGBUS on the next access once another program truncates
// the file, or once a full disk cannot back a page that was never written; positioned I/O returns
// an error instead. Reserve allocates the blocks for real (posix_fallocate, not a size set with
// ftruncate), so a full disk is found when the storage is set up rather than at a later write.
class ReservedFile {
 public:
  ReservedFile() = default;
  ~ReservedFile() { Close(); }
  ReservedFile(const ReservedFile&) = delete;
  ReservedFile& operator=(const ReservedFile&) = delete;

  // Opens the file at `path` for reading and writing, creating it with `mode`; a link in the last
  // component, a FIFO, a device or a folder is refused.
  bool Open(const std::string& path, mode_t mode);
  void Close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // The file's present size, or -1.
  int64_t Size() const;
  // Allocates the blocks of the first `size` bytes, growing a shorter file with zeros.
  bool Reserve(size_t size);
  // Whether the file still holds `size` bytes (another program may have cut it).
  bool HoldsAtLeast(size_t size) const { return Size() >= static_cast<int64_t>(size); }
  bool Truncate(size_t size);

  // Reads up to `length` bytes at `offset`; the count read, fewer when the file ends first.
  size_t ReadAt(void* out, size_t length, off_t offset) const;
  std::string ReadAt(size_t length, off_t offset) const;
  // Writes all `length` bytes at `offset`; false on any failure (full disk, I/O error).
  bool WriteAt(const void* data, size_t length, off_t offset);
  bool WriteZerosAt(size_t length, off_t offset);

 private:
  int fd_ = -1;
};

}  // namespace platform
