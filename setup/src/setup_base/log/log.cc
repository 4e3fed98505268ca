/*
 * Formats log records and appends them to a text file in the log folder or to a descriptor handed
 * in. WriteV and LogWriter::PrintA go through WriteA; WriteA and WriteW drop records above the
 * level, format the message and pass it with a stamp to WriteRecord, which builds the line and
 * writes it under lock_. SetLogDir and SetLogDescriptor switch between the two targets, and each
 * resets what belongs to the other. LimitFileSize stands apart from this path: it cuts a grown
 * file down to its tail.
 */
#include "setup_base/log/log.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <type_traits>

#include "common/file_write.h"
#include "common/scoped_fd.h"
#include "setup_base/files/path_util.h"
#include "setup_base/strings/string_util.h"
#include "setup_base/strings/utf_string_conversions.h"

namespace obase {
inline namespace vokinst {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kTrimChunk = 0x3000;

const char* BaseName(const char* file) {
  const char* base = file;
  for (const char* p = file; *p != 0; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  return base;
}

// The GNU and the XSI strerror_r differ in their result; both are handled.
const char* ErrorText(char* buffer, size_t size, int error_number) {
  const auto result = strerror_r(error_number, buffer, size);
  if constexpr (std::is_same_v<decltype(result), const int>) {
    return result == 0 ? buffer : "";
  } else {
    // The GNU form may return a fixed string and leave the buffer untouched, so its result is used
    // and not the buffer.
    return result;
  }
}

LogStamp ClockStamp() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  LogStamp stamp;
  // tm_year counts from 1900 and tm_mon from 0. The stamp holds calendar numbers in local time.
  stamp.year = local.tm_year + 1900;
  stamp.month = local.tm_mon + 1;
  stamp.day = local.tm_mday;
  stamp.hour = local.tm_hour;
  stamp.minute = local.tm_min;
  stamp.second = local.tm_sec;
  stamp.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  stamp.process_id = static_cast<uint32_t>(::getpid());
  stamp.thread_id = static_cast<uint32_t>(::syscall(SYS_gettid));
  return stamp;
}

}  // namespace

const char* LogLevelName(uint32_t level) {
  static const char* const kNames[] = {"LV_KER", "LV_ASS", "LV_ERR", "LV_WAR",
                                       "LV_INT", "LV_APP", "LV_PRO"};
  // The level is the index into kNames, so the order of the names must follow the level values,
  // with LV_PRO last.
  return level <= LV_PRO ? kNames[level] : "NONE";
}

Log_Impl* Log_Impl::GetInstance() {
  // Never deleted, so records can still be written while other static objects are destroyed at
  // exit.
  static Log_Impl* const instance = new Log_Impl();
  return instance;
}

Log_Impl::Log_Impl() = default;
Log_Impl::~Log_Impl() = default;

const char* Log_Impl::GetVersion() { return "OLOGv1.0"; }

void Log_Impl::AddFlags(uint32_t flags) {
  // A set holding kLogDescriptorMode is refused whole, its other bits too. That flag changes only
  // together with descriptor_ and log_dir_, in SetLogDir and SetLogDescriptor.
  if (flags & kLogDescriptorMode) return;
  flags_ |= flags;
}

void Log_Impl::RemoveFlags(uint32_t flags) {
  if (flags & kLogDescriptorMode) return;
  flags_ &= ~flags;
}

void Log_Impl::SetLevel(uint32_t level) { level_ = level; }

uint32_t Log_Impl::GetLevel() { return level_; }

void Log_Impl::SetFilePrefix(const char16_t* prefix) {
  if (prefix != nullptr) file_prefix_ = prefix;
}

const char16_t* Log_Impl::GetLogDir() {
  if (flags_ & kLogDescriptorMode) return nullptr;
  // The pointer leads into log_dir_ and holds only until the folder is set again or a descriptor
  // replaces it.
  return log_dir_.c_str();
}

void Log_Impl::SetLogDir(const char16_t* directory) {
  if (directory == nullptr) return;
  log_dir_ = directory;
  descriptor_ = -1;
  flags_ &= ~uint32_t{kLogDescriptorMode};
}

void Log_Impl::SetLogDescriptor(int descriptor) {
  if (descriptor < 0) return;
  descriptor_ = descriptor;
  log_dir_.clear();
  // The prefix is cleared as well, so a later SetLogDir needs SetFilePrefix again to have one in
  // its file names.
  file_prefix_.clear();
  flags_ |= kLogDescriptorMode;
}

int Log_Impl::GetLogDescriptor() { return (flags_ & kLogDescriptorMode) ? descriptor_.load() : -1; }

void Log_Impl::SetStampSourceForTesting(LogStampSource source) {
  stamp_source_ = std::move(source);
}

LogStamp Log_Impl::Stamp() const { return stamp_source_ ? stamp_source_() : ClockStamp(); }

void Log_Impl::WriteV(uint32_t level, const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteA(level, file, line, format, args);
  va_end(args);
}

void Log_Impl::WriteA(uint32_t level, const char* file, int line, const char* format,
                      va_list args) {
  // Taken before anything else, because formatting, the clock and the file calls can all change
  // errno. The record then shows the caller's error, and the caller finds it unchanged afterwards.
  const int error_number = errno;
  // Smaller numbers matter more: with level_ at 2, a record of level 2 is written and one of level
  // 3 is dropped before any formatting.
  if (level > level_) return;
  std::string message;
  StringAppendFormatVA(&message, format, args);
  WriteRecord(level, file, line, message, error_number, Stamp());
  errno = error_number;
}

void Log_Impl::WriteW(uint32_t level, const char* file, int line, const char16_t* format,
                      const FormatArgs& args) {
  const int error_number = errno;
  if (level > level_) return;
  std::u16string wide;
  StringAppendFormatV(&wide, format, args);
  WriteRecord(level, file, line, UTF16ToUTF8(wide), error_number, Stamp());
  errno = error_number;
}

std::string Log_Impl::FormatLine(uint32_t level, const char* file, int line,
                                 const std::string& message, int error_number,
                                 const LogStamp& stamp) const {
  // One copy serves the whole line, so a flag changed meanwhile by another thread cannot mix two
  // layouts.
  const uint32_t flags = flags_;
  std::string text;
  // Without a file name the record has no header: just the message and its line end.
  if (file != nullptr) {
    if (flags & kLogTimestampMs) {
      StringAppendFormatA(&text, "[%04d-%02d-%02d %02d:%02d:%02d:%03d %u/%u", stamp.year,
                          stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second,
                          stamp.millisecond, stamp.process_id, stamp.thread_id);
    } else if (flags & (kLogDate | kLogTime)) {
      text += "[";
      if (flags & kLogDate) {
        StringAppendFormatA(&text, "%04d-%02d-%02d", stamp.year, stamp.month, stamp.day);
      }
      if (flags & kLogTime) {
        if (flags & kLogDate) text += " ";
        StringAppendFormatA(&text, "%02d:%02d:%02d", stamp.hour, stamp.minute, stamp.second);
      }
      StringAppendFormatA(&text, " %u/%u", stamp.process_id, stamp.thread_id);
    }
    if (flags & kLogFileName) {
      text += " ";
      text += BaseName(file);
    }
    if (flags & kLogLineNumber) StringAppendFormatA(&text, ":%d", line);
    StringAppendFormatA(&text, " %s] ", LogLevelName(level));
    // Either errno flag ends the header line here, so the message starts on a line of its own. The
    // flag with the text wins when both are set.
    if (flags & kLogErrnoText) {
      char buffer[256];
      StringAppendFormatA(&text, " {%d:%s}%s", error_number,
                          ErrorText(buffer, sizeof(buffer), error_number), "\r\n");
    } else if (flags & kLogErrno) {
      StringAppendFormatA(&text, " {%d}%s", error_number, "\r\n");
    }
  }
  text += message;
  text += "\r\n";
  return text;
}

bool Log_Impl::BuildFileName(const LogStamp& stamp, std::u16string* name) const {
  std::u16string directory;
  // Only the part up to the last separator counts: "/var/log/app/" writes into that folder, but
  // "/var/log/app" writes into "/var/log/". A folder text without a separator after its first
  // character gives no name, and the record is dropped.
  if (!GetPathDirectory(log_dir_, &directory)) return false;
  if (flags_ & kLogFixedFileName) {
    *name = directory + StringFormat(u"%s.txt", file_prefix_);
  } else {
    *name = directory + StringFormat(u"%04d%02d%02d_", stamp.year, stamp.month, stamp.day) +
            file_prefix_ + u".txt";
  }
  return true;
}

void Log_Impl::WriteRecord(uint32_t level, const char* file, int line, const std::string& message,
                           int error_number, const LogStamp& stamp) {
  // Read once, so the checks here and the write below agree on the target even if it is switched
  // in between.
  const bool descriptor_mode = (flags_ & kLogDescriptorMode) != 0;
  std::u16string file_name;
  if (descriptor_mode) {
    if (descriptor_ < 0) return;
  } else if (!BuildFileName(stamp, &file_name)) {
    return;
  }
  const std::string text = FormatLine(level, file, line, message, error_number, stamp);
  if (descriptor_mode) {
    std::lock_guard<std::mutex> hold(lock_);
    common::WriteAll(descriptor_, text.data(), text.size());
  } else {
    const std::string path = ToDiskPath(file_name);
    // A link in the file's place is not followed: the line would land in the file it leads to.
    common::ScopedFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    // Only a missing file is made. Any other failure, such as a link in its place or no
    // permission, drops the record silently. errno is read at once, before another call can change
    // it.
    const bool missing = fd.get() < 0 && errno == ENOENT;
    if (fd.get() < 0 && !missing) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (missing) {
      // A missing file is made and marked under the lock: a record of another thread that finds
      // it made waits for the lock, so no line comes before the mark and only its maker writes it.
      fd = common::ScopedFd(::open(
          path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (fd.get() >= 0) {
        common::WriteAll(fd.get(), kByteOrderMark, 3);
      } else if (errno == EEXIST) {
        fd = common::ScopedFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
      }
      if (fd.get() < 0) return;
    }
    common::WriteAll(fd.get(), text.data(), text.size());
  }
  // Comes after the write, so a record that was dropped above does not reach stderr either.
  if (flags_ & kLogDebugger) std::fputs(text.c_str(), stderr);
}

void Log_Impl::LimitFileSize(uint64_t maximum, uint64_t keep, const std::u16string& path) {
  const std::string disk_path = ToDiskPath(path);
  const std::string old_path = disk_path + ".old";
  const off_t keep_bytes = static_cast<off_t>(keep & 0xFFFFFFFFu);
  // Neither name is followed when it is a link: whoever may put one there would have us read,
  // rewrite or append to the file it leads to.
  common::ScopedFd source(::open(disk_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (source.get() < 0) {
    if (errno == ENOENT) {
      common::ScopedFd created(
          ::open(disk_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    }
    return;
  }
  const off_t size = ::lseek(source.get(), 0, SEEK_END);
  // The size has to reach the maximum: with a maximum of 1000 and a keep of 200, a file of 999
  // bytes stays as it is and one of 1000 is cut to its last 200. The cut goes by bytes, so the
  // first kept line may be a partial one.
  if (size < 0 || static_cast<uint64_t>(size) < maximum) return;
  // Seeking before the start fails, so a keep larger than the file leaves it untouched: 2000 bytes
  // back from the end of 1000 is no valid place.
  if (::lseek(source.get(), -keep_bytes, SEEK_END) < 0) return;
  // The copy is made fresh in place of whatever has that name.
  ::unlink(old_path.c_str());
  {
    common::ScopedFd target(
        ::open(old_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (target.get() < 0) return;
    char buffer[kTrimChunk];
    bool ok = true;
    for (;;) {
      const ssize_t got = ::read(source.get(), buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      // Both an error and the end of the file leave the loop, but only the error clears ok and
      // discards the copy.
      if (got < 0) ok = false;
      if (got <= 0) break;
      if (!common::WriteAll(target.get(), buffer, static_cast<size_t>(got))) {
        ok = false;
        break;
      }
    }
    // The copy is flushed to disk before it takes the log's name, so that a crash after the rename
    // does not leave a short or empty log.
    ok = ok && ::fsync(target.get()) == 0;
    if (!ok) {
      target.Close();
      ::unlink(old_path.c_str());
      return;
    }
  }
  source.Close();
  std::lock_guard<std::mutex> hold(lock_);
  // The rename replaces the log in one step, with no moment at which the name is missing. When it
  // fails, the full log stays and the copy is removed.
  if (::rename(old_path.c_str(), disk_path.c_str()) != 0) ::unlink(old_path.c_str());
}

void LogWriter::PrintA(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  // level, file and line are the writer's own members; only the format and its arguments come from
  // the call.
  Log_Impl::GetInstance()->WriteA(level, file, line, format, args);
  va_end(args);
}

}  // namespace vokinst
}  // namespace obase
