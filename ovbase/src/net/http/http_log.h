#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "base/time.h"
#include "logfile/log_file.h"

namespace obase {

// Levels of the HTTP log; smaller is more severe.
enum HttpLogLevel { LV_ERR = 2, LV_WAR = 3, LV_APP = 5, LV_PRO = 6 };

// The tag of the HTTP layer's log channel.
struct HttpLog {};

template <typename Tag>
struct LogFlag {};

class ITQlogWriter {
 public:
  virtual ~ITQlogWriter() = default;
  virtual void write(int level, const std::string& text) = 0;
};

// The log object's own writer: it writes nothing.
class NullTQlogWriter : public ITQlogWriter {
 public:
  void write(int, const std::string&) override {}
};

class TQLogImplBase {
 public:
  virtual ~TQLogImplBase() = default;
  virtual bool Init(const std::string& path, int max_file_size, int map_size) = 0;
  virtual std::string GetLogFilePath() = 0;
  virtual void SetLevel(int level) = 0;
  virtual int GetLevel() = 0;
  virtual bool Flush() = 0;
  virtual void Close() = 0;
};

namespace internal {

// The shared body of every channel's log object: a log file, its path and the level threshold.
class TQLogState : public TQLogImplBase {
 public:
  bool Init(const std::string& path, int max_file_size, int map_size) override;
  std::string GetLogFilePath() override;
  void SetLevel(int level) override {
    level_ = level;
    int seen = most_detailed_level_.load(std::memory_order_relaxed);
    while (level > seen && !most_detailed_level_.compare_exchange_weak(seen, level)) {
    }
  }
  int GetLevel() override { return level_; }
  // Whether any log object ever took lines as detailed as `level`: when none did, a line is
  // dropped before it is built.
  static bool MayAccept(int level) {
    return level <= most_detailed_level_.load(std::memory_order_relaxed);
  }
  bool Flush() override;
  void Close() override;

  // Writes `line` when `level` passes the threshold and the log has a path.
  void Emit(int level, const std::string& line);
  bool Accepts(int level) const { return level <= level_.load(std::memory_order_relaxed); }

 private:
  LogFile log_file_;
  std::mutex path_lock_;
  std::string path_;
  std::atomic<int> level_{0};
  static inline std::atomic<int> most_detailed_level_{0};
  NullTQlogWriter writer_;
};

// Process-wide slot of one channel's log object. Lines hold the object through a shared copy,
// so the at-exit teardown never deletes it under a line being written.
class TQLogSlot {
 public:
  std::shared_ptr<TQLogState> Get();
  void Reset();
  // The object when one exists, without creating it.
  std::shared_ptr<TQLogState> Peek();

 private:
  static void ResetAtExit(void* slot);

  std::mutex lock_;
  std::shared_ptr<TQLogState> instance_;
};

// The text of one log line's time header, "[MM-DD hh:mm:ss.mmm ", in local time.
std::string FormatTimeHeader(const base::Time& time);
// "<pid>-<thread id>" of the calling thread.
std::string ProcessAndThread();

}  // namespace internal

// The process-wide log object of one channel, created on first use.
template <typename Flag>
class TQLogImpl {
 public:
  static std::shared_ptr<internal::TQLogState> GetInstance() { return Slot().Get(); }
  static std::shared_ptr<internal::TQLogState> PeekInstance() { return Slot().Peek(); }
  // Deletes the object (a later use makes a fresh one), as the at-exit teardown does.
  static void ResetInstance() { Slot().Reset(); }

 private:
  static internal::TQLogSlot& Slot() {
    static internal::TQLogSlot* slot = new internal::TQLogSlot;  // lives to process end
    return *slot;
  }
};

// One log line being built: a format with "{0}", "{1}"... placeholders filled by the arguments
// in order; emitted when the builder is destroyed.
template <typename Flag>
class TQLogHelper {
 public:
  TQLogHelper(const char* file, int line, ITQlogWriter* writer = nullptr)
      : time_(base::Time::Now()), writer_(writer) {
    (void)file;
    (void)line;
  }
  virtual ~TQLogHelper() {
    content_ += format_;
    if (writer_) {
      write(level_, Line());
      return;
    }
    std::shared_ptr<internal::TQLogState> log = TQLogImpl<Flag>::GetInstance();
    // The time header and the ids are only worth making for a line that is written.
    if (log && log->Accepts(level_)) log->Emit(level_, Line());
  }
  TQLogHelper(const TQLogHelper&) = delete;
  TQLogHelper& operator=(const TQLogHelper&) = delete;

  virtual void write(int level, const std::string& text) {
    if (writer_) writer_->write(level, text);
  }

  TQLogHelper& SetLevel(int level) {
    level_ = level;
    return *this;
  }
  TQLogHelper& SetFormat(const std::string& format) {
    format_ = format;
    return *this;
  }

  TQLogHelper& operator<<(const std::string& value) { return Substitute(value); }
  TQLogHelper& operator<<(const char* value) { return Substitute(value ? value : ""); }
  TQLogHelper& operator<<(bool value) { return Substitute(value ? "true" : "false"); }
  // Addresses are shown as signed decimal numbers.
  TQLogHelper& operator<<(const void* value) {
    return Substitute(std::to_string(static_cast<int64_t>(reinterpret_cast<intptr_t>(value))));
  }
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  TQLogHelper& operator<<(T value) {
    return Substitute(std::to_string(value));
  }

  int level() const { return level_; }

 private:
  TQLogHelper& Substitute(const std::string& text) {
    const std::string placeholder = "{" + std::to_string(argument_count_) + "}";
    const size_t found = format_.find(placeholder);
    if (found != std::string::npos) {
      content_.append(format_, 0, found);
      content_ += text;
      format_.erase(0, found + placeholder.size());
    }
    ++argument_count_;
    return *this;
  }

  std::string Line() const {
    return internal::FormatTimeHeader(time_) + internal::ProcessAndThread() + "]" + content_ +
           "\r\n";
  }

  std::string format_;
  std::string content_;
  int argument_count_ = 0;
  base::Time time_;
  int level_ = LV_PRO;
  ITQlogWriter* writer_;
};

using HttpLogHelper = TQLogHelper<LogFlag<HttpLog>>;
using HttpLogImpl = TQLogImpl<LogFlag<HttpLog>>;

namespace internal {

// Ends a log line's expression as a statement: `LineEnd() & helper << a << b`.
struct LineEnd {
  template <typename Helper>
  void operator&(const Helper&) const {}
};

}  // namespace internal

}  // namespace obase

// One line of the HTTP log: NET_HTTP_LOG(obase::LV_ERR, "text {0}") << value; a line that no log
// could take is neither built nor timed.
#define NET_HTTP_LOG(level, format)                \
  !::obase::internal::TQLogState::MayAccept(level) \
      ? (void)0                                    \
      : ::obase::internal::LineEnd() &             \
            ::obase::HttpLogHelper(__FILE__, __LINE__).SetLevel(level).SetFormat(format)
