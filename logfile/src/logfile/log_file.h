#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "logfile/mapped_log_buffer.h"

namespace obase {

// A log file written through a memory-mapped buffer file beside it (path + ".vok_mmap"), so
// lines survive a crash; held below a maximum size by keeping its newer half.
class LogFile {
 public:
  static constexpr int kDefaultMaxFileSize = 0x800000;
  static constexpr int kDefaultBufferSize = 0x10000;

  LogFile() = default;
  ~LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // False when the buffer file cannot be opened with its space reserved: lines then go to the
  // file unbuffered.
  bool Init(const std::string& path, int max_file_size, int buffer_size);
  // Stages the line; unbuffered when there is no buffer, or once the buffer breaks.
  void Write(const std::string& text);
  // Appends to the log file, then holds it below the maximum; false when the text could not be
  // written (the buffer then keeps it).
  bool WriteToFile(const std::string& text);
  bool LimitFileSize();
  // Drains the buffer into the file (or replays it when not loaded yet).
  void Flush();
  bool Close();

  const std::string& path() const { return path_; }

 private:
  // Drops the broken buffer after appending what it held and `text` to the file.
  void WriteUnbuffered(const std::string& text);

  int max_file_size_ = 0;
  // Guards the buffer's presence against a Close on another thread.
  std::recursive_mutex buffer_mutex_;
  std::unique_ptr<MappedLogBuffer> buffer_;
  std::string path_;
};

}  // namespace obase
