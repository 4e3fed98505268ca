// The entry record that travels with every log line, the record writer hook and the entry
// threshold shared by the hook path and the per-level writers.
#pragma once

#include <cstdint>

struct ALogRecordInfo {
  int32_t level = 0;
  const char* tag = nullptr;         // printed in the location bracket
  const char* filename = nullptr;    // assertion source file; not printed
  const char* funcname = nullptr;    // assertion function; not printed
  const char* module = nullptr;      // printed in the second bracket
  const void* api_marker = nullptr;  // non-null prints "[API]"
  int32_t line = 0;                  // printed after the tag when above 0
  // Seconds since 1970 UTC (0 = no time) and microseconds within that second. The seconds are
  // 64-bit so that records stay right after 2038.
  int64_t time_sec = 0;
  int32_t time_usec = 0;
  // All three -1 asks alog_write_record to fill them in.
  int64_t pid = 0;
  int64_t tid = 0;
  int64_t maintid = 0;
};

using ALogRecordWriter = int32_t (*)(const ALogRecordInfo* record, const char* text);

struct ALogWallTime {
  int64_t sec;
  int32_t usec;
};

// Entry threshold: 6 at load, so nothing passes until the appender opens.
void alog_set_level(int32_t level);
int32_t alog_get_level();
bool alog_is_enabled_for(int32_t level);

// Installs the record writer hook and returns the previous one.
ALogRecordWriter alog_set_writer(ALogRecordWriter writer);

// The path of assertion and error records: 0 when no hook is installed.
int32_t alog_write_record(ALogRecordInfo* record, const char* text);

// Current UTC wall time, seconds never below 0.
ALogWallTime alog_wall_time();
