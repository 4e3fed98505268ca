#pragma once

#include <sstream>
#include <string>

#include "base/strings/string16.h"

namespace base {

using LogSeverity = int;
constexpr LogSeverity LOG_INFO = 0;
constexpr LogSeverity LOG_WARNING = 1;
constexpr LogSeverity LOG_ERROR = 2;
constexpr LogSeverity LOG_FATAL = 3;

// The logger's configuration is fixed: only ERROR and FATAL messages are produced.
bool ShouldCreateLogMessage(LogSeverity severity);

// The text stream of one message. Wide (UTF-16) text is written as UTF-8.
class LogStream {
 public:
  template <typename T>
  LogStream& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  LogStream& operator<<(const string16& wide);
  LogStream& operator<<(const char16* wide);
  LogStream& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    stream_ << manipulator;
    return *this;
  }

  std::ostringstream& ostream() { return stream_; }

 private:
  std::ostringstream stream_;
};

// One message being built; written to the standard error stream when it goes away. A FATAL
// message carries a stack trace and stops the process.
class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  // A failed plain check: "Check failed: <condition>. ".
  LogMessage(const char* file, int line, const char* condition);
  // A failed comparison check: "Check failed: <*result>". Takes ownership of `result`.
  LogMessage(const char* file, int line, std::string* result);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  LogStream& stream() { return stream_; }
  LogSeverity severity() const { return severity_; }

 private:
  void Init(const char* file, int line);

  LogSeverity severity_;
  LogStream stream_;
  const char* file_;
  int line_;
  int saved_errno_;
};

// Lets a stream expression be the second operand of ?: in the logging macros.
class LogMessageVoidify {
 public:
  void operator&(LogStream&) {}
};

// "<names> (<v1> vs. <v2>)", for the caller to hand to LogMessage.
template <typename T1, typename T2>
std::string* MakeCheckOpString(const T1& v1, const T2& v2, const char* names) {
  std::ostringstream ss;
  ss << names << " (" << v1 << " vs. " << v2 << ")";
  return new std::string(ss.str());
}

#define OV_DEFINE_CHECK_OP_IMPL(name, op)                                                \
  template <typename T1, typename T2>                                                    \
  inline std::string* Check##name##Impl(const T1& v1, const T2& v2, const char* names) { \
    if (v1 op v2) return nullptr;                                                        \
    return MakeCheckOpString(v1, v2, names);                                             \
  }
OV_DEFINE_CHECK_OP_IMPL(EQ, ==)
OV_DEFINE_CHECK_OP_IMPL(NE, !=)
OV_DEFINE_CHECK_OP_IMPL(LE, <=)
OV_DEFINE_CHECK_OP_IMPL(LT, <)
OV_DEFINE_CHECK_OP_IMPL(GE, >=)
OV_DEFINE_CHECK_OP_IMPL(GT, >)
#undef OV_DEFINE_CHECK_OP_IMPL

}  // namespace base

#define OV_LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::base::LogMessageVoidify() & (stream)

#define LOG_IS_ON(severity) (::base::ShouldCreateLogMessage(::base::LOG_##severity))
#define LOG_STREAM(severity) ::base::LogMessage(__FILE__, __LINE__, ::base::LOG_##severity).stream()
#define LOG(severity) OV_LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity))
#define LOG_IF(severity, condition) \
  OV_LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity) && (condition))

#define CHECK(condition) \
  OV_LAZY_STREAM(::base::LogMessage(__FILE__, __LINE__, #condition).stream(), !(condition))

#define CHECK_OP(name, op, val1, val2)                                        \
  if (std::string* _check_result =                                            \
          ::base::Check##name##Impl((val1), (val2), #val1 " " #op " " #val2)) \
  ::base::LogMessage(__FILE__, __LINE__, _check_result).stream()

#define CHECK_EQ(val1, val2) CHECK_OP(EQ, ==, val1, val2)
#define CHECK_NE(val1, val2) CHECK_OP(NE, !=, val1, val2)
#define CHECK_LE(val1, val2) CHECK_OP(LE, <=, val1, val2)
#define CHECK_LT(val1, val2) CHECK_OP(LT, <, val1, val2)
#define CHECK_GE(val1, val2) CHECK_OP(GE, >=, val1, val2)
#define CHECK_GT(val1, val2) CHECK_OP(GT, >, val1, val2)

// Debug-only checks compile to nothing in release builds but still type-check their operands.
#if defined(NDEBUG)
#define DCHECK(condition) \
  OV_LAZY_STREAM(::base::LogMessage(__FILE__, __LINE__, #condition).stream(), false && (condition))
#define DCHECK_OP(name, op, val1, val2) DCHECK(true || ((val1)op(val2)))
#else
#define DCHECK(condition) CHECK(condition)
#define DCHECK_OP(name, op, val1, val2) CHECK_OP(name, op, val1, val2)
#endif
#define DCHECK_EQ(val1, val2) DCHECK_OP(EQ, ==, val1, val2)
#define DCHECK_NE(val1, val2) DCHECK_OP(NE, !=, val1, val2)
#define DCHECK_LE(val1, val2) DCHECK_OP(LE, <=, val1, val2)
#define DCHECK_LT(val1, val2) DCHECK_OP(LT, <, val1, val2)
#define DCHECK_GE(val1, val2) DCHECK_OP(GE, >=, val1, val2)
#define DCHECK_GT(val1, val2) DCHECK_OP(GT, >, val1, val2)
#define NOTREACHED() DCHECK(false)
