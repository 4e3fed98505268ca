// The staging file that keeps staged log text across a crash.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/fsutil/reserved_file.h"

// The staging area: an image in memory that producers append to, mirrored by plain memory copies
// into a shared mapping of the staging file, so that staged text survives a crash of the process
// at the cost of a copy, not a system call, per line. The file is held by this process alone (an
// exclusive lock), its blocks are reserved and written once when it is mapped, and the mapping is
// guarded (mapping_fault_guard.h): a file that another program cuts, or that a full disk cannot
// back, costs the mirror, never the process. The image keeps every byte, so a mirror that faulted
// is mapped anew from the file and filled again from the image; when that fails the file is given
// up and the area goes on in memory alone.
class StagingMapping {
 public:
  StagingMapping() = default;
  ~StagingMapping() { Close(); }
  StagingMapping(const StagingMapping&) = delete;
  StagingMapping& operator=(const StagingMapping&) = delete;

  // Whether the image is mirrored into the file.
  bool is_open() const { return mirror_ != nullptr; }
  char* data() const { return image_.get(); }
  size_t size() const { return size_; }
  void Close();

  // Copies the image's bytes [from, to) into the file, then its 8-byte block header, so that a
  // crash in between never counts text the file does not hold. False, leaving the image alone in
  // memory from then on, when the file cannot take them.
  bool Store(size_t from, size_t to);
  // Zeroes the first `length` bytes of the file (those past what it may hold are zero already).
  bool Clear(size_t length);
  // Whether the file still holds the whole area and the mirror took no fault; otherwise the file
  // is reserved and mapped again and the image's first `used` bytes are copied into it (`cut` then
  // reports true). False, leaving the image alone, when that fails.
  bool Recheck(size_t used, bool* cut);
  // Why the file was given up, once, for the caller to report after it has let go of its locks
  // (the report is a log record of its own); empty when nothing failed since the last call.
  std::string TakeFailure();

 private:
  friend bool MapStagingFile(const char* path, size_t size, StagingMapping& mapping);
  // Maps the file over the mirror's range (a new range when there is none) and guards it.
  bool MapMirror();
  void UnmapMirror();
  // Reserves and maps the file again after a fault or a cut, and copies in the image's first
  // `used` bytes.
  bool Repair(size_t used);
  // Leaves the image alone in memory and keeps the reason; the file's block is dropped so that no
  // later opening takes a half-stored block over.
  bool Detach(const char* step, int error);

  std::unique_ptr<char[]> image_;
  char* mirror_ = nullptr;
  size_t size_ = 0;
  // Past this many bytes from its start the file holds only zeros: what it held when it was
  // opened, and what was stored since, bound it.
  size_t file_text_end_ = 0;
  std::atomic<bool> faulted_{false};
  platform::ReservedFile file_;
  std::string path_;
  std::string failure_;
};

// Opens the staging file at `path` with `size` bytes reserved for it (created when missing),
// reads its first `size` bytes into the image and maps it as the image's mirror; false when it
// cannot be opened, reserved, read or mapped, or another process holds it.
bool MapStagingFile(const char* path, size_t size, StagingMapping& mapping);
void UnmapStagingFile(StagingMapping& mapping);
