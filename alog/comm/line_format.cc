#include "line_format.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>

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

// "YYYY-MM-DD HH:MM:SS" of `sec` in local time. localtime_r takes the time-zone lock on every
// call, which producers on many threads would queue on, and the text changes once a second: a
// thread reuses its text within the same second.
struct SecondText {
  int64_t sec = INT64_MIN;
  size_t length = 0;
  char text[64];
};

const SecondText& SecondTextOf(int64_t sec) {
  thread_local SecondText cached;
  if (sec != cached.sec) {
    const time_t t = static_cast<time_t>(sec);
    struct tm tm {};
    localtime_r(&t, &tm);
    cached.length = alog_snprintf(cached.text, sizeof(cached.text), "%d-%02d-%02d %02d:%02d:%02d",
                                  1900 + tm.tm_year, 1 + tm.tm_mon, tm.tm_mday, tm.tm_hour,
                                  tm.tm_min, tm.tm_sec);
    cached.sec = sec;
  }
  return cached;
}

// A header being built in a fixed buffer; what does not fit is cut.
class HeaderText {
 public:
  void Append(const char* text, size_t length) {
    const size_t n = std::min(length, sizeof(text_) - length_);
    std::memcpy(text_ + length_, text, n);
    length_ += n;
  }
  void Append(const char* text) { Append(text, std::strlen(text)); }
  void Append(char c) { Append(&c, 1); }
  void AppendDecimal(int64_t value) {
    char digits[24];
    char* end = digits + sizeof(digits);
    char* p = end;
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
      *--p = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    Append(p, static_cast<size_t>(end - p));
  }
  const char* data() const { return text_; }
  size_t size() const { return length_; }

 private:
  char text_[kHeaderMax];
  size_t length_ = 0;
};

// The line header, as "%s[%s][%s][%s%s]%s[%jd]:" would print it, without printf's cost per line.
void BuildHeader(const ALogRecordInfo& record, bool has_text, HeaderText* header) {
  if (record.time_sec != 0) {
    const SecondText& second = SecondTextOf(record.time_sec);
    header->Append(second.text, second.length);
    const int millis = record.time_usec / 1000;
    if (millis >= 0 && millis <= 999) {
      const char three[] = {'.', static_cast<char>('0' + millis / 100),
                            static_cast<char>('0' + millis / 10 % 10),
                            static_cast<char>('0' + millis % 10)};
      header->Append(three, sizeof(three));
    } else {
      char text[32];
      header->Append(text, alog_snprintf(text, sizeof(text), ".%.3d", millis));
    }
  }
  header->Append('[');
  header->Append(has_text ? alog_level_letter(record.level) : "F");
  header->Append("][");
  header->Append(record.module ? record.module : "");
  header->Append("][");
  header->Append(record.tag ? record.tag : "");
  if (record.line > 0) {
    header->Append(':');
    header->AppendDecimal(record.line);
  }
  header->Append(']');
  if (record.api_marker) header->Append("[API]");
  header->Append('[');
  header->AppendDecimal(record.tid);
  header->Append("]:");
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
    HeaderText header;
    BuildHeader(*record, text != nullptr, &header);
    // As AppendFormatted would: at most the smaller of kHeaderMax and the room, less one byte.
    const size_t room = buffer->MaxLength() - buffer->Length();
    const size_t limit = kHeaderMax < room ? kHeaderMax : room;
    const size_t length = limit == 0 ? 0 : std::min(header.size(), limit - 1);
    buffer->Write(header.data(), length);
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
