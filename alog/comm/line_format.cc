#include "line_format.h"

#include <time.h>

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "alog_util.h"

namespace {

constexpr size_t kGuardSize = 5 * 1024;
constexpr size_t kMinRoom = 128;
constexpr size_t kHeaderMax = 1024;
constexpr size_t kKeepFree = 130;
constexpr size_t kMaxTextLen = 65535;
constexpr size_t kSizeCountLimit = 1024 * 1024;

// Lines lost to the size guard since its last notice, and the length of the last one.
std::atomic<int> g_error_count{0};
std::atomic<int> g_error_size{0};

// Writes a formatted text of at most `limit` bytes at the position and advances.
void AppendFormatted(PtrBuffer* buffer, size_t limit, const char* pattern, ...)
    __attribute__((format(printf, 3, 4)));

void AppendFormatted(PtrBuffer* buffer, size_t limit, const char* pattern, ...) {
  const size_t room = buffer->MaxLength() - buffer->Length();
  size_t size = limit < room ? limit : room;
  if (size == 0) return;
  char* out = static_cast<char*>(buffer->PosPtr());
  va_list args;
  va_start(args, pattern);
  const size_t n = alog_vsnprintf(out, size, pattern, args);
  va_end(args);
  buffer->Length(static_cast<int64_t>(buffer->Pos() + n), buffer->Length() + n);
}

// The local time of `sec`. localtime_r takes the time-zone lock on every call, which producers on
// many threads would queue on; a thread reuses its result within the same second.
const struct tm& LocalTime(int64_t sec) {
  thread_local int64_t cached_sec = INT64_MIN;
  thread_local struct tm cached {};
  if (sec != cached_sec) {
    const time_t t = static_cast<time_t>(sec);
    localtime_r(&t, &cached);
    cached_sec = sec;
  }
  return cached;
}

}  // namespace

const char* alog_level_letter(int level) {
  static const char* const kLetters[] = {"V", "D", "I", "W", "E", "F"};
  return (level >= 0 && level <= 5) ? kLetters[level] : "F";
}

void alog_format_line(const ALogRecordInfo* record, const char* text, PtrBuffer* buffer) {
  if (!buffer || !buffer->Ptr()) return;

  if (buffer->Length() + kGuardSize >= buffer->MaxLength()) {
    g_error_count.fetch_add(1, std::memory_order_relaxed);
    g_error_size.store(text ? static_cast<int>(strnlen(text, kSizeCountLimit)) : 0,
                       std::memory_order_relaxed);
    if (buffer->MaxLength() - buffer->Length() < kMinRoom) return;
    AppendFormatted(buffer, 1024, "[F]log_size <= 5*1024, err(%d, %d)\n",
                    g_error_count.load(std::memory_order_relaxed),
                    g_error_size.load(std::memory_order_relaxed));
    g_error_count.store(0, std::memory_order_relaxed);
    g_error_size.store(0, std::memory_order_relaxed);
    return;
  }

  if (record) {
    char time_text[64] = {0};
    if (record->time_sec != 0) {
      const struct tm& tm = LocalTime(record->time_sec);
      alog_snprintf(time_text, sizeof(time_text), "%d-%02d-%02d %02d:%02d:%02d.%.3d",
                    1900 + tm.tm_year, 1 + tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                    record->time_usec / 1000);
    }
    char line_text[16] = {0};
    if (record->line > 0) alog_snprintf(line_text, sizeof(line_text), ":%d", record->line);
    AppendFormatted(buffer, kHeaderMax, "%s[%s][%s][%s%s]%s[%jd]:", time_text,
                    text ? alog_level_letter(record->level) : "F",
                    record->module ? record->module : "", record->tag ? record->tag : "", line_text,
                    record->api_marker ? "[API]" : "", static_cast<intmax_t>(record->tid));
  }

  if (!text) {
    AppendFormatted(buffer, kHeaderMax, "%s", "error!! NULL==_logbody");
  } else {
    const size_t room = buffer->MaxLength() - buffer->Length();
    size_t limit = room >= kKeepFree + 1 ? room - kKeepFree : 0;
    if (limit > kMaxTextLen) limit = kMaxTextLen;
    const size_t len = strnlen(text, limit);
    buffer->Write(text, len);
  }

  const size_t length = buffer->Length();
  const char* data = static_cast<const char*>(buffer->Ptr());
  if ((length == 0 || data[length - 1] != '\n') && length < buffer->MaxLength()) {
    buffer->Write("\n", 1);
  }
}
