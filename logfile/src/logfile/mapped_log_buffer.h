#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace obase {

// Fixed-size memory-mapped buffer file: a 32-bit used count, then the staged bytes. What a
// previous run left in it is handed to the flush callback when it is loaded.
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
  void Append(const char* data, size_t length);

 private:
  void Unmap();
  void StoreUsed();

  std::recursive_mutex mutex_;
  bool loaded_ = false;
  int used_ = 0;
  char* write_position_ = nullptr;
  char* view_ = nullptr;
  std::string path_;
  int map_size_ = 0;
  int fd_ = -1;
  static constexpr int kDataOffset = 4;
  FlushCallback flush_;
};

}  // namespace obase
