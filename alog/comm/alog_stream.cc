/*
 * Collects the pieces of a log line in a stream and, at ALOGEnd, passes the text through a
 * per-level writer to the open appender. Two thresholds apply: the record threshold decides
 * whether a stream collects text at all, the entry threshold whether a finished line is written.
 * CreateInstance sets the first and opens the appender, which sets the second, so it has to run
 * before lines can reach a file. ReleaseInstance flushes and closes the appender.
 */
#include "alog/alog_stream.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "alog_util.h"
#include "alogger_appender.h"

namespace {

std::atomic<int32_t> g_record_threshold{ALOG_LEVEL_INFO};
std::atomic<bool> g_strip_file_path{false};
std::atomic<ALogStream*> g_instance{nullptr};
std::mutex g_instance_mutex;

// The front end's own location, named in the missing-ALOGEnd warning.
constexpr const char* kFrontEndFile = "alog/comm/cpp/alog";
constexpr int32_t kFrontEndLine = 51;

int32_t WriteAtLevel(int32_t level, const char* file, const void* api_marker, const char* module,
                     int32_t line, int32_t tid, const char* message) {
  const std::shared_ptr<AloggerAppender> appender = alog_appender_get();
  // Returns -1 for a line that is not written: no open appender, a null message or a level below
  // the entry threshold.
  if (!appender || !message || !alog_is_enabled_for(level)) return -1;
  ALogRecordInfo record;
  record.level = level;
  record.tag = file ? file : "ALog";
  record.module = module ? module : "ALog";
  record.api_marker = api_marker;
  record.line = line;
  const ALogWallTime now = alog_wall_time();
  record.time_sec = now.sec;
  record.time_usec = now.usec;
  // The record goes straight to the appender rather than through alog_write_record, so pid and
  // maintid keep their default 0.
  record.tid = static_cast<int64_t>(tid);
  appender->Write(&record, message);
  return 0;
}

// The part after the last "/" and then after the last "\".
const char* StripPath(const char* file) {
  // For "src/win\log.cc" the first pass leaves "win\log.cc" and the second "log.cc". A name
  // without separators comes back unchanged, and one that ends in a separator comes back empty.
  const char* name = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/') name = p + 1;
  }
  const char* stripped = name;
  for (const char* p = name; *p; ++p) {
    if (*p == '\\') stripped = p + 1;
  }
  return stripped;
}

}  // namespace

int32_t alog_record_threshold() { return g_record_threshold.load(std::memory_order_relaxed); }

int32_t alog_write_debug(const char* file, const void* api_marker, const char* module, int32_t line,
                         int32_t tid, const char* message) {
  return WriteAtLevel(ALOG_LEVEL_DEBUG, file, api_marker, module, line, tid, message);
}
int32_t alog_write_info(const char* file, const void* api_marker, const char* module, int32_t line,
                        int32_t tid, const char* message) {
  return WriteAtLevel(ALOG_LEVEL_INFO, file, api_marker, module, line, tid, message);
}
int32_t alog_write_warn(const char* file, const void* api_marker, const char* module, int32_t line,
                        int32_t tid, const char* message) {
  return WriteAtLevel(ALOG_LEVEL_WARN, file, api_marker, module, line, tid, message);
}
int32_t alog_write_error(const char* file, const void* api_marker, const char* module, int32_t line,
                         int32_t tid, const char* message) {
  return WriteAtLevel(ALOG_LEVEL_ERROR, file, api_marker, module, line, tid, message);
}
int32_t alog_write_fatal(const char* file, const void* api_marker, const char* module, int32_t line,
                         int32_t tid, const char* message) {
  return WriteAtLevel(ALOG_LEVEL_FATAL, file, api_marker, module, line, tid, message);
}

// Text left without ALOGEnd is still written, followed by a warning line. After a normal ALOGEnd
// the message is empty, so the stream ends silently.
ALogStream::~ALogStream() {
  if (message_.empty() || !Collects()) return;
  Emit();
  alog_write_warn(kFrontEndFile, nullptr, nullptr, kFrontEndLine, static_cast<int32_t>(alog_tid()),
                  "Please output ALOGEnd at of end!");
}

ALogStream& ALogStream::Init(const char* module, const char* file, int32_t line,
                             const void* api_marker, int32_t level) {
  module_ = module ? module : "";
  file_ = file ? file : "";
  line_ = line;
  api_marker_ = api_marker;
  level_ = level;
  return *this;
}

// The insertions ask this before they format or append, so a line below the record threshold costs
// no formatting and no allocation.
bool ALogStream::Collects() const { return level_ >= alog_record_threshold(); }

void ALogStream::Append(const char* text, size_t length) {
  // One allocation per line rather than one per doubling of a growing text.
  constexpr size_t kTypicalLine = 256;
  if (message_.capacity() < kTypicalLine) message_.reserve(kTypicalLine);
  message_.append(text, length);
}

template <typename Integer>
ALogStream& ALogStream::AppendDecimal(Integer value) {
  if (!Collects()) return *this;
  // The longest 64-bit values, 18446744073709551615 and -9223372036854775808, take 20 characters,
  // so 24 bytes hold them without a terminator.
  char digits[24];
  char* end = digits + sizeof(digits);
  char* p = end;
  using Unsigned = std::make_unsigned_t<Integer>;
  // Negating in the unsigned type avoids signed overflow at the lowest value: for the int32_t
  // -2147483648, 0 - 2147483648 wraps to 2147483648, the right magnitude.
  Unsigned magnitude =
      value < 0 ? Unsigned(0) - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
  // Digits are stored from the end backwards: -45 stores 5, then 4, then the sign. The test comes
  // after the first digit so that 0 still prints "0".
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  Append(p, static_cast<size_t>(end - p));
  return *this;
}

ALogStream& ALogStream::operator<<(const std::string& value) {
  if (Collects()) Append(value.data(), value.size());
  return *this;
}

ALogStream& ALogStream::operator<<(const char* value) {
  if (Collects() && value) Append(value, std::strlen(value));
  return *this;
}

ALogStream& ALogStream::operator<<(int32_t value) { return AppendDecimal(value); }

ALogStream& ALogStream::operator<<(uint32_t value) { return AppendDecimal(value); }

ALogStream& ALogStream::operator<<(int64_t value) { return AppendDecimal(value); }

ALogStream& ALogStream::operator<<(uint64_t value) { return AppendDecimal(value); }

ALogStream& ALogStream::operator<<(float value) { return AppendFloating(value); }

ALogStream& ALogStream::AppendFloating(double value) {
  if (Collects()) {
    // Under "%f" the largest double has 309 digits before the point; with sign, point and six
    // decimals that is 317 characters, so the text is not cut.
    char text[512];
    Append(text, alog_snprintf(text, sizeof(text), "%f", value));
  }
  return *this;
}

ALogStream& ALogStream::operator<<(const void* value) {
  if (Collects()) {
    char text[32];
    Append(text, alog_snprintf(text, sizeof(text), "%p", value));
  }
  return *this;
}

// Ends the line. An empty message writes nothing, and since Emit clears the text, the same stream
// can collect another line afterwards.
ALogStream& ALogStream::operator<<(const ALOGEnd&) {
  if (Collects() && !message_.empty()) Emit();
  return *this;
}

void ALogStream::Emit() {
  if (Collects()) {
    const char* file = file_.c_str();
    if (g_strip_file_path.load(std::memory_order_relaxed)) file = StripPath(file);
    // An empty module is passed as null so that WriteAtLevel puts "ALog" in its place.
    const char* module = module_.empty() ? nullptr : module_.c_str();
    const int32_t tid = static_cast<int32_t>(alog_tid());
    switch (level_) {
      case ALOG_LEVEL_DEBUG:
        alog_write_debug(file, api_marker_, module, line_, tid, message_.c_str());
        break;
      case ALOG_LEVEL_INFO:
        alog_write_info(file, api_marker_, module, line_, tid, message_.c_str());
        break;
      case ALOG_LEVEL_WARN:
        alog_write_warn(file, api_marker_, module, line_, tid, message_.c_str());
        break;
      case ALOG_LEVEL_ERROR:
        alog_write_error(file, api_marker_, module, line_, tid, message_.c_str());
        break;
      case ALOG_LEVEL_FATAL:
        alog_write_fatal(file, api_marker_, module, line_, tid, message_.c_str());
        break;
      default:
        break;  // verbose and unknown levels are dropped
    }
  }
  // Cleared for dropped levels too, or the destructor would take the leftover text for a line
  // without ALOGEnd.
  message_.clear();
}

ALogStream* ALogStream::CreateInstance(const std::string& folder, const std::string& prefix,
                                       int32_t level) {
  // Once an instance exists, later calls return it and ignore their folder, prefix and level.
  if (ALogStream* instance = g_instance.load(std::memory_order_acquire)) return instance;
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  // Looked up again under the lock, since another thread may have created the instance after the
  // first check.
  ALogStream* instance = g_instance.load(std::memory_order_acquire);
  if (!instance) {
    instance = new ALogStream;
    g_record_threshold.store(level, std::memory_order_relaxed);
    alog_appender_open(level, folder.c_str(), prefix.c_str());
    // Published last, so a thread that sees the instance also finds the threshold stored and the
    // call to open the appender finished.
    g_instance.store(instance, std::memory_order_release);
  }
  return instance;
}

ALogStream* ALogStream::GetInstance() {
  ALogStream* instance = g_instance.load(std::memory_order_acquire);
  if (!instance) {
    std::fputs("Please call CreateInstance first!\n", stdout);
    std::fflush(stdout);
  }
  return instance;
}

void ALogStream::ReleaseInstance() {
  alog_appender_flush();
  alog_appender_close();
  // The exchange takes the pointer out in one step, so two releasing threads cannot both delete
  // it, and deleting null does nothing. CreateInstance can then start anew.
  delete g_instance.exchange(nullptr, std::memory_order_acq_rel);
}

void ALogStream::SetStripFilePath(bool on) {
  g_strip_file_path.store(on, std::memory_order_relaxed);
}
