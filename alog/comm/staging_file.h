// The staging file that keeps staged log text across a crash.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/fsutil/reserved_file.h"

// The staging area: an image in memory that producers append to, kept in step with the staging
// file by positioned writes of copies of its bytes into the file's reserved blocks
// (platform::ReservedFile). Text that
// was stored survives a crash of the process as a shared mapping's would, but a full disk or a
// file that another program truncates makes a store fail instead of raising SIGBUS; the area then
// goes on in memory alone. The file is held under an exclusive lock so that no second process
// stages into it.
class StagingMapping {
 public:
  StagingMapping() = default;
  ~StagingMapping() { Close(); }
  StagingMapping(const StagingMapping&) = delete;
  StagingMapping& operator=(const StagingMapping&) = delete;

  // Whether the image is backed by the file.
  bool is_open() const { return file_.is_open(); }
  char* data() const { return image_.get(); }
  size_t size() const { return size_; }
  void Close();

  // Writes `length` bytes of block text at `offset`, then the 8-byte block `header` that counts
  // them, into the file. False, leaving the image alone in memory from then on, when the file
  // cannot take them.
  bool Store(size_t offset, const char* text, size_t length, const char* header);
  // Zeroes the first `length` bytes of the file.
  bool Clear(size_t length);
  // Whether the file still holds the whole area; one that another program cut is reserved again
  // (the caller then stores the block anew). False, leaving the image alone, when that fails.
  bool Recheck(bool* cut);
  // Why the file was given up, once, for the caller to report after it has let go of its locks
  // (the report is a log record of its own); empty when nothing failed since the last call.
  std::string TakeFailure();

 private:
  friend bool MapStagingFile(const char* path, size_t size, StagingMapping& mapping);
  // Leaves the image alone in memory and keeps the reason.
  bool Detach(const char* step);

  std::unique_ptr<char[]> image_;
  size_t size_ = 0;
  platform::ReservedFile file_;
  std::string path_;
  std::string failure_;
};

// Opens the staging file at `path` with `size` bytes reserved for it (created when missing) and
// reads its first `size` bytes into the image; false when it cannot be opened, reserved or read,
// or another process holds it.
bool MapStagingFile(const char* path, size_t size, StagingMapping& mapping);
void UnmapStagingFile(StagingMapping& mapping);
