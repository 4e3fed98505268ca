/*
 * Builds one record over the life of an object: the constructor fills in the fields, formatting
 * appends to the message, and the destructor stamps the time and sends the result. A bad pattern
 * or argument does not stop the line; it is described in the text and raises the record to level
 * 5.
 */
#include "alogger.h"

#include <cctype>

#include "alog_util.h"

ALogger::ALogger(int32_t level, const char* tag, const char* file, const char* function,
                 int32_t line, Hook hook)
    : hook_(hook) {
  record_.level = level;
  record_.tag = tag;
  record_.filename = file;
  record_.funcname = function;
  record_.line = line;
  record_.pid = -1;
  record_.tid = -1;
  record_.maintid = -1;
  message_.reserve(512);
}

ALogger::~ALogger() {
  if (message_.empty()) return;
  const ALogWallTime now = alog_wall_time();
  record_.time_sec = now.sec;
  record_.time_usec = now.usec;
  // A hook that returns false drops the record. It runs before the identifiers are filled in, so
  // it sees them as -1.
  if (hook_ && !hook_(record_, message_)) return;
  alog_write_record(&record_, message_.c_str());
}

void ALogger::AppendArg(size_t index, const ALogArg* const* args, size_t count) {
  const ALogArg* holder = (args && index < count && index < kMaxArgs) ? args[index] : nullptr;
  if (!holder) {
    message_ += "{!!! void ALogger::DoTypeSafeFormat: _args[";
    message_ += std::to_string(index);
    message_ += "] == NULL !!!}";
    record_.level = 5;
  } else if (!holder->text) {
    message_ += "{!!! void ALogger::DoTypeSafeFormat: _args[";
    message_ += std::to_string(index);
    message_ += "]->str() == NULL !!!}";
    record_.level = 5;
  } else {
    message_ += holder->text;
  }
}

void ALogger::DoTypeSafeFormat(const char* pattern, const ALogArg* const* args, size_t count) {
  if (!pattern) return;
  size_t sequence = 0;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') {
      message_ += *p;
      continue;
    }
    const char next = p[1];
    if (next == '\0') {
      // A lone trailing percent has no mode character to judge; keep it as text.
      message_ += '%';
      break;
    }
    ++p;
    if (next == '%') {
      message_ += '%';
    } else if (next == '_') {
      AppendArg(sequence++, args, count);
    } else if (std::isdigit(static_cast<unsigned char>(next))) {
      AppendArg(static_cast<size_t>(next - '0'), args, count);
      // A numbered argument advances the running position too: in "%0 %_" the second mark takes
      // args[1], and in "%1 %_" both take args[1].
      ++sequence;
    } else {
      message_ += "{!!! void ALogger::DoTypeSafeFormat: %";
      message_ += next;
      message_ += " not fit mode !!!}";
      record_.level = 5;
      message_ += next;
    }
  }
}

void alog_report_boost_error(const char* description) {
  if (!alog_is_enabled_for(5)) return;
  ALogger logger(5, "ov::comm", "alog/comm/boost_exception", __func__, 27);
  const ALogArg arg{description};
  const ALogArg* args[] = {&arg};
  // The record is sent when logger goes out of scope, while description is still valid.
  logger.DoTypeSafeFormat("boost exception:%_", args, 1);
}
