// A small level-5 record with a type-safe formatter, used for errors raised inside the file
// system layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "alog_record.h"

// One formatter argument; a holder whose text is null is reported as such.
struct ALogArg {
  const char* text;
};

class ALogger {
 public:
  using Hook = bool (*)(const ALogRecordInfo& record, const std::string& message);
  static constexpr size_t kMaxArgs = 16;

  ALogger(int32_t level, const char* tag, const char* file, const char* function, int32_t line,
          Hook hook = nullptr);
  ~ALogger();
  ALogger(const ALogger&) = delete;
  ALogger& operator=(const ALogger&) = delete;

  // `%_` takes the next argument, `%0`..`%9` the one at that index, `%%` is a percent sign.
  // `args` holds `count` (at most kMaxArgs) holders; a null holder is an absent argument.
  void DoTypeSafeFormat(const char* pattern, const ALogArg* const* args, size_t count);

  const std::string& message() const { return message_; }
  const ALogRecordInfo& record() const { return record_; }

 private:
  void AppendArg(size_t index, const ALogArg* const* args, size_t count);

  ALogRecordInfo record_;
  std::string message_;
  Hook hook_;
};

// Reports a failed file-system or mapping step as the level-5 "boost exception:" record.
void alog_report_boost_error(const char* description);
