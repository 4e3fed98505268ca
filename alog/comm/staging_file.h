// The memory-mapped staging file that keeps staged log text across a crash.
#pragma once

#include <cstddef>

// A shared read-write mapping of the staging file, held under an exclusive lock on the file so
// that no second process stages into the same area.
class StagingMapping {
 public:
  StagingMapping() = default;
  ~StagingMapping() { Close(); }
  StagingMapping(const StagingMapping&) = delete;
  StagingMapping& operator=(const StagingMapping&) = delete;

  bool is_open() const { return data_ != nullptr; }
  char* data() const { return data_; }
  size_t size() const { return size_; }
  void Close();

 private:
  friend bool MapStagingFile(const char* path, size_t size, StagingMapping& mapping);
  char* data_ = nullptr;
  size_t size_ = 0;
  int fd_ = -1;
};

// Maps `size` bytes of the file at `path`, creating it at that size when missing and resizing a
// shorter one; false when it cannot be mapped or another process holds it.
bool MapStagingFile(const char* path, size_t size, StagingMapping& mapping);
void UnmapStagingFile(StagingMapping& mapping);
