#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "setup_base/strings/format_arg.h"

namespace obase {
inline namespace vokinst {

// Levels: a record is written when its level is at most the configured one.
enum LogLevel : uint32_t {
  LV_KER = 0,
  LV_ASS = 1,
  LV_ERR = 2,
  LV_WAR = 3,
  LV_INT = 4,
  LV_APP = 5,
  LV_PRO = 6,
};

// Flag bits of the log.
enum LogFlag : uint32_t {
  kLogDate = 0x001,
  kLogTime = 0x002,
  kLogTimestampMs = 0x004,  // takes the place of kLogDate and kLogTime
  kLogFileName = 0x008,
  kLogLineNumber = 0x010,
  kLogErrno = 0x020,
  kLogErrnoText = 0x040,  // takes the place of kLogErrno
  kLogDescriptorMode = 0x100,
  kLogFixedFileName = 0x200,
  kLogDebugger = 0x800,
};

constexpr uint32_t kLogDefaultFlags = kLogDate | kLogTime | kLogFileName | kLogLineNumber;

// The local time and the ids a record is stamped with.
struct LogStamp {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  uint32_t process_id = 0;
  uint32_t thread_id = 0;
};
using LogStampSource = std::function<LogStamp()>;

class LogInterface {
 public:
  virtual const char* GetVersion() = 0;
  virtual void AddFlags(uint32_t flags) = 0;
  virtual void RemoveFlags(uint32_t flags) = 0;
  virtual void SetLevel(uint32_t level) = 0;
  virtual uint32_t GetLevel() = 0;
  virtual void SetFilePrefix(const char16_t* prefix) = 0;
  virtual const char16_t* GetLogDir() = 0;
  virtual void SetLogDir(const char16_t* directory) = 0;
  virtual void SetLogDescriptor(int descriptor) = 0;
  virtual int GetLogDescriptor() = 0;
  virtual void WriteV(uint32_t level, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6))) = 0;
  virtual void WriteW(uint32_t level, const char* file, int line, const char16_t* format,
                      const FormatArgs& args) = 0;
  virtual void WriteA(uint32_t level, const char* file, int line, const char* format, va_list args)
      __attribute__((format(printf, 5, 0))) = 0;
  virtual ~LogInterface() = default;
};

// The process-wide text log. Each record opens the file, appends one line and closes it again,
// so the file is complete even when the process dies. A link in the file's place is never
// followed: such records are lost.
class Log_Impl : public LogInterface {
 public:
  // The process-wide log, made on first use and kept to the very end of the process, so that
  // code running during shutdown can still log.
  static Log_Impl* GetInstance();

  Log_Impl();
  ~Log_Impl() override;
  Log_Impl(const Log_Impl&) = delete;
  Log_Impl& operator=(const Log_Impl&) = delete;

  const char* GetVersion() override;
  void AddFlags(uint32_t flags) override;
  void RemoveFlags(uint32_t flags) override;
  void SetLevel(uint32_t level) override;
  uint32_t GetLevel() override;
  void SetFilePrefix(const char16_t* prefix) override;
  const char16_t* GetLogDir() override;
  void SetLogDir(const char16_t* directory) override;
  void SetLogDescriptor(int descriptor) override;
  int GetLogDescriptor() override;
  void WriteV(uint32_t level, const char* file, int line, const char* format, ...) override
      __attribute__((format(printf, 5, 6)));
  void WriteW(uint32_t level, const char* file, int line, const char16_t* format,
              const FormatArgs& args) override;
  void WriteA(uint32_t level, const char* file, int line, const char* format, va_list args) override
      __attribute__((format(printf, 5, 0)));

  // Cuts the file at `path` to its last `keep` bytes (low 32 bits used) once it has reached
  // `maximum` bytes. The tail is copied to path + ".old", made fresh in place of whatever had
  // that name, which then replaces the file in one rename, so a crash at any point leaves either
  // the old or the trimmed log. A link in the place of either name is not followed: the log is
  // then left as it is (a missing log is made empty).
  void LimitFileSize(uint64_t maximum, uint64_t keep, const std::u16string& path);

  // Where the time and the ids of each record come from (the clock and the process by default).
  void SetStampSourceForTesting(LogStampSource source);

  // The line written for a record (header, message, CR LF), without the byte-order mark.
  std::string FormatLine(uint32_t level, const char* file, int line, const std::string& message,
                         int error_number, const LogStamp& stamp) const;
  // The file a record stamped `stamp` goes to; false when the directory has no directory part.
  bool BuildFileName(const LogStamp& stamp, std::u16string* name) const;

 private:
  void WriteRecord(uint32_t level, const char* file, int line, const std::string& message,
                   int error_number, const LogStamp& stamp);
  LogStamp Stamp() const;

  std::atomic<uint32_t> flags_{kLogDefaultFlags};
  std::atomic<int> descriptor_{-1};
  std::atomic<uint32_t> level_{LV_KER};
  std::mutex lock_;
  std::u16string log_dir_;
  std::u16string file_prefix_;
  LogStampSource stamp_source_;
};

// The call site of a record.
struct LogWriter {
  uint32_t level;
  int line;
  const char* file;

  void PrintA(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  template <typename... Args>
  void PrintW(const char16_t* format, const Args&... values) const {
    const FormatArg list[] = {FormatArg(values)..., FormatArg(0)};
    Log_Impl::GetInstance()->WriteW(level, file, line, format, FormatArgs{list, sizeof...(Args)});
  }
};

// The name printed for a level ("NONE" for any value outside LV_KER..LV_PRO).
const char* LogLevelName(uint32_t level);

}  // namespace vokinst
}  // namespace obase
