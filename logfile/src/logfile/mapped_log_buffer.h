#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/fsutil/reserved_file.h"

namespace obase {

// Fixed-size buffer file: a 32-bit used count, then the staged bytes. What a previous run left in
// it is handed to the flush callback when it is loaded.
//
// The staged bytes live in a platform::ReservedFile (positioned writes into reserved blocks, no
// shared mapping), so a line survives a crash of the process, and a full disk or a file that
// another program truncated makes a write fail instead of raising SIGBUS. A full disk fails Open;
// a write that still fails, or a file found shorter than the buffer before a write, breaks the
// buffer and the caller writes unbuffered.
class MappedLogBuffer {
 public:
  using FlushCallback = std::function<bool(const std::string&)>;

  static const char kLoadBeginMarker[];
  static const char kLoadEndMarker[];

  MappedLogBuffer() = default;
  ~MappedLogBuffer();
  MappedLogBuffer(const MappedLogBuffer&) = delete;
  MappedLogBuffer& operator=(const MappedLogBuffer&) = delete;

  void SetFlushCallback(FlushCallback callback) { flush_ = std::move(callback); }

  // Opens the regular file at `path` (a link is refused) and reserves `size` bytes for it.
  bool Open(const std::string& path, int size);
  bool LoadExisting();
  bool IsLoaded();
  // Appends the used bytes to `out`; returns the used count.
  int ReadAll(std::string& out);
  bool Clear();
  bool Close();

  // Appending, done by the log file under mutex().
  std::recursive_mutex& mutex() { return mutex_; }
  int used() const { return used_; }
  int map_size() const { return map_size_; }
  // False, staging nothing, when the file can no longer hold the text (shrunk, or a failed
  // write): the buffer is broken from then on.
  bool Append(const char* data, size_t length);
  bool broken() const { return broken_; }

 private:
  void CloseFile();
  bool StoreUsed();
  // False (and broken) when the file is no longer as long as the buffer.
  bool StillWhole();
  bool WriteAt(const void* data, size_t length, off_t offset);
  int32_t ReadStoredCount() const;

  std::recursive_mutex mutex_;
  bool loaded_ = false;
  bool broken_ = false;
  int used_ = 0;
  std::string path_;
  int map_size_ = 0;
  platform::ReservedFile file_;
  static constexpr int kDataOffset = 4;
  FlushCallback flush_;
};

}  // namespace obase
