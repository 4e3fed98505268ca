/*
 * Builds one log line per LogMessage object and emits it when the object is destroyed. The
 * constructors write the prefix, callers stream their text after it, and the destructor adds the
 * line end and writes messages of ERROR and above to standard error. A FATAL message also gets a
 * stack trace when no debugger is attached, and then breaks into the debugger.
 */
#include "base/logging.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/debugger.h"
#include "base/stack_trace.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

// Indexed by severity, so the order must follow the numeric values.
const char* const kSeverityNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};

const char* SeverityName(LogSeverity severity) {
  return severity >= 0 && severity <= LOG_FATAL ? kSeverityNames[severity] : "UNKNOWN";
}

// The part of a source path after its last '\' or '/'.
const char* BaseName(const char* file) {
  const char* base = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

void WriteToStderr(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(STDERR_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // A failing write is ignored.
    // write may take only part of the text, so the rest is sent in another round.
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

bool ShouldCreateLogMessage(LogSeverity severity) { return severity >= LOG_ERROR; }

LogStream& LogStream::operator<<(const string16& wide) {
  stream_ << UTF16ToUTF8(wide);
  return *this;
}

LogStream& LogStream::operator<<(const char16* wide) {
  stream_ << UTF16ToUTF8(StringPiece16(wide));
  return *this;
}

// errno is saved in the initialiser list, before the calls in Init can change it.
LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : severity_(severity), file_(file), line_(line), saved_errno_(errno) {
  Init(file, line);
}

LogMessage::LogMessage(const char* file, int line, const char* condition)
    : severity_(LOG_FATAL), file_(file), line_(line), saved_errno_(errno) {
  Init(file, line);
  stream_ << "Check failed: " << condition << ". ";
}

LogMessage::LogMessage(const char* file, int line, std::string* result)
    : severity_(LOG_FATAL), file_(file), line_(line), saved_errno_(errno) {
  Init(file, line);
  stream_ << "Check failed: " << *result;
  // Takes ownership: `result` must come from new and must not be used afterwards.
  delete result;
}

void LogMessage::Init(const char* file, int line) {
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) std::memset(&local, 0, sizeof(local));
  char stamp[64];
  // tm_mon counts from 0, hence the added 1: 5 March, 14:07:09 gives "0305/140709".
  snprintf(stamp, sizeof(stamp), "%02d%02d/%02d%02d%02d", local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min, local.tm_sec);
  stream_ << "[" << stamp << ":" << SeverityName(severity_) << ":" << BaseName(file) << "(" << line
          << ")] ";
}

LogMessage::~LogMessage() {
  if (severity_ == LOG_FATAL && !BeingDebugged()) {
    StackTrace trace;
    stream_ << "\n";
    trace.OutputToStream(&stream_.ostream());
  }
  stream_ << "\n";
  std::string text = stream_.ostream().str();
  if (severity_ >= LOG_ERROR) WriteToStderr(text);
  if (severity_ == LOG_FATAL) {
    // Keep the start of the message in this frame for a debugger or a crash dump.
    char copy[1024];
    // Longer messages are cut to 1023 bytes to leave room for the terminator.
    size_t length = text.size() < sizeof(copy) - 1 ? text.size() : sizeof(copy) - 1;
    std::memcpy(copy, text.data(), length);
    copy[length] = '\0';
    // Without this the compiler could drop `copy`, which nothing else reads.
    Alias(copy);
    BreakDebugger();
  }
  // Restored last, so a log statement does not disturb the errno its surrounding code goes on to
  // check.
  errno = saved_errno_;
}

}  // namespace base
