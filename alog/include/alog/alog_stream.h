// The stream-style log record every component builds, and the process-wide open and close of
// the log.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

enum ALogLevel : int32_t {
  ALOG_LEVEL_VERBOSE = 0,
  ALOG_LEVEL_DEBUG = 1,
  ALOG_LEVEL_INFO = 2,
  ALOG_LEVEL_WARN = 3,
  ALOG_LEVEL_ERROR = 4,
  ALOG_LEVEL_FATAL = 5,
};

// Streaming this ends the record's current line.
struct ALOGEnd {};

class ALogStream {
 public:
  ALogStream() = default;
  ~ALogStream();
  ALogStream(const ALogStream&) = delete;
  ALogStream& operator=(const ALogStream&) = delete;

  ALogStream& Init(const char* module, const char* file, int32_t line, const void* api_marker,
                   int32_t level);

  ALogStream& operator<<(const std::string& value);
  ALogStream& operator<<(const char* value);
  ALogStream& operator<<(char* value) { return *this << static_cast<const char*>(value); }
  ALogStream& operator<<(int32_t value);
  ALogStream& operator<<(uint32_t value);
  ALogStream& operator<<(int64_t value);
  ALogStream& operator<<(uint64_t value);
  ALogStream& operator<<(float value);
  ALogStream& operator<<(const void* value);
  ALogStream& operator<<(const ALOGEnd&);
  // Other integer and floating types take the matching form above.
  template <typename T, typename = std::enable_if_t<std::is_arithmetic<T>::value>>
  ALogStream& operator<<(T value) {
    if constexpr (std::is_floating_point<T>::value) {
      return AppendFloating(static_cast<double>(value));
    } else if constexpr (std::is_signed<T>::value) {
      return *this << static_cast<int64_t>(value);
    } else {
      return *this << static_cast<uint64_t>(value);
    }
  }

  static ALogStream* CreateInstance(const std::string& folder, const std::string& prefix,
                                    int32_t level);
  static ALogStream* GetInstance();
  static void ReleaseInstance();
  void SetStripFilePath(bool on);

  const std::string& message() const { return message_; }

 private:
  bool Collects() const;
  ALogStream& AppendFloating(double value);
  // Appends to the message, which takes room for a typical line at its first text.
  void Append(const char* text, size_t length);
  template <typename Integer>
  ALogStream& AppendDecimal(Integer value);
  void Emit();

  std::string message_;
  std::string module_;
  std::string file_;
  int32_t line_ = 0;
  int32_t level_ = ALOG_LEVEL_INFO;
  const void* api_marker_ = nullptr;
};

// The per-level writers; -1 when no appender is open or the level does not pass.
int32_t alog_write_debug(const char* file, const void* api_marker, const char* module, int32_t line,
                         int32_t tid, const char* message);
int32_t alog_write_info(const char* file, const void* api_marker, const char* module, int32_t line,
                        int32_t tid, const char* message);
int32_t alog_write_warn(const char* file, const void* api_marker, const char* module, int32_t line,
                        int32_t tid, const char* message);
int32_t alog_write_error(const char* file, const void* api_marker, const char* module, int32_t line,
                         int32_t tid, const char* message);
int32_t alog_write_fatal(const char* file, const void* api_marker, const char* module, int32_t line,
                         int32_t tid, const char* message);

// The record threshold (2 until the log opens).
int32_t alog_record_threshold();
