/*
 * Turns a failed assertion into one level-5 record. The entry points build the text in a fixed
 * stack buffer, and WriteAssertion stamps it with time, process and thread identifiers and hands
 * it to the installed hook, returning the hook's result.
 */
#include "alog/alog_assert.h"

#include <cstdarg>

#include "alog_record.h"
#include "alog_util.h"

namespace {

constexpr size_t kAssertTextSize = 4096;

int32_t WriteAssertion(const char* file, int32_t line, const char* function, const char* text) {
  ALogRecordInfo record;
  record.level = 5;
  record.tag = "ov::comm";
  record.filename = file;
  record.funcname = function;
  record.line = line;
  const ALogWallTime now = alog_wall_time();
  record.time_sec = now.sec;
  record.time_usec = now.usec;
  record.pid = alog_pid();
  record.tid = alog_tid();
  record.maintid = alog_main_tid();
  // This path does not consult the entry threshold, so the level setting does not hold an
  // assertion back.
  return alog_write_record(&record, text);
}

}  // namespace

extern "C" int32_t __ASSERT(const char* file, int32_t line, const char* function,
                            const char* expression) {
  char text[kAssertTextSize] = {};
  alog_snprintf(text, sizeof(text), "[ASSERT(%s)]", expression ? expression : "");
  return WriteAssertion(file, line, function, text);
}

int32_t __ASSERT_PRINTF(const char* file, int32_t line, const char* function,
                        const char* expression, const char* pattern, ...) {
  char text[kAssertTextSize] = {};
  size_t used = alog_snprintf(text, sizeof(text), "[ASSERT(%s)]", expression ? expression : "");
  // At 4095 used bytes only the terminator's place is left, so the detail is skipped.
  if (pattern && used < sizeof(text) - 1) {
    va_list args;
    va_start(args, pattern);
    alog_vsnprintf(text + used, sizeof(text) - used, pattern, args);
    va_end(args);
  }
  return WriteAssertion(file, line, function, text);
}
