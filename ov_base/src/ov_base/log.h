/*
 * Turns a log statement into one write on a log file. The temporary TQLogHelper writes its prefix
 * on construction, collects values through operator<<, and on destruction passes the text to an
 * explicit writer or else to the tag's singleton writer. Two gates stand before the file: the
 * process-wide switch, read at flush time, and the level limit of the writer. A writer drops every
 * line until Open has given it a path.
 */
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "logfile/log_file.h"
#include "ov_base/at_exit_manager.h"
#include "ov_base/local_time.h"
#include "ov_base/singleton.h"
#include "ov_base/steadi_object.h"
#include "ov_base/thread_local_info.h"

namespace ov_base {

// A writer keeps a line whose level is at most its own limit, so raising the limit lets more
// through.
enum LogLevel : int {
  LV_KER = 0,
  LV_ASS = 1,
  LV_ERR = 2,
  LV_WAR = 3,
  LV_INT = 4,
  LV_APP = 5,
  LV_PRO = 6,
};

// "LV_KER" .. "LV_PRO"; empty outside 0..6.
const char* LogLevelName(int level);

// Process-wide switch: while off no line reaches a writer.
void SetLogEnabled(bool enabled);
bool IsLogEnabled();

using LogFile = obase::LogFile;

struct TQLogLocation {
  // A null path or function name is stored as an empty string.
  TQLogLocation(const char* path, int line_number, const char* function_name);

  // "function@file:line" or "file:line"; empty without a function or with a negative line.
  std::string ToString(bool with_function) const;

  std::string file;
  int line;
  std::string function;
};

class ITQlogWriter {
 public:
  virtual int Write(int level, const std::string& text) = 0;
  virtual ~ITQlogWriter() = default;
  virtual void Open(const std::string& path, int max_file_size, int buffer_size) = 0;
  virtual std::string GetPath() = 0;
  virtual void SetLevel(int level) = 0;
  virtual int GetLevel() = 0;
  virtual bool Flush() = 0;
  virtual bool Close() = 0;
};

template <typename Tag>
class TQLogImplBase : public ITQlogWriter {
 public:
  int Write(int level, const std::string& text) override {
    // With the initial limit LV_APP (5) a level 5 line is written and a level 6 line is dropped;
    // the caller gets 0 either way.
    if (level <= level_ && !path_.empty()) file_.Write(text);
    return 0;
  }

  void Open(const std::string& path, int max_file_size, int buffer_size) override {
    // Without a path nothing is ever written (never a file at the file-system root).
    if (path.empty()) return;
    path_ = path;
    const size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos && separator > 0) {
      // "logs/a.log" gives "logs/". A separator at index 0 means the root, which needs no
      // creating.
      const std::string folder = path.substr(0, separator + 1);
      std::error_code error;
      if (!std::filesystem::is_directory(folder, error)) {
        // The error_code overloads report failure without throwing a filesystem error, and Init is
        // called whatever the outcome.
        std::filesystem::create_directories(folder, error);
      }
    }
    file_.Init(path, max_file_size, buffer_size);
  }

  std::string GetPath() override { return path_; }
  void SetLevel(int level) override { level_ = level; }
  int GetLevel() override { return level_; }
  bool Flush() override {
    file_.Flush();
    return true;
  }
  bool Close() override { return file_.Close(); }

 private:
  LogFile file_;
  std::string path_;
  std::atomic<int> level_{LV_APP};
};

// The component's process-wide log writer; closed and forgotten when the environment exits.
template <typename Tag>
class TQLogImpl : public TQLogImplBase<Tag>, public Singleton<TQLogImpl<Tag>, Tag, 1> {
 public:
  // The exit callback holds a bare this pointer, so the writer must still exist when the exit
  // manager runs it.
  void Open(const std::string& path, int max_file_size, int buffer_size) override {
    TQLogImplBase<Tag>::Open(path, max_file_size, buffer_size);
    // Drain and unmap at exit, so the last lines reach the file and nothing stays mapped.
    IAtExitManager<Tag>::GetInstance()->RegisterCallback([this] { this->Close(); });
  }
};

// One log statement: builds the line and hands it to the writer when it goes out of scope.
template <typename Tag>
class TQLogHelper {
 public:
  TQLogHelper(int level, const TQLogLocation& location, ITQlogWriter* writer = nullptr)
      : level_(level), writer_(writer) {
    const LocalTime now = GetLocalTimeMs();
    // Room for exactly 18 characters and the terminator, as in "05-07 09:03:02.045".
    char time_text[19];
    // The modulo keeps each field at two digits, so the text cannot outgrow its buffer.
    auto two = [](int value) { return static_cast<unsigned>(value) % 100; };
    snprintf(time_text, sizeof(time_text), "%02u-%02u %02u:%02u:%02u.%03u", two(now.month),
             two(now.day), two(now.hour), two(now.minute), two(now.second),
             static_cast<unsigned>(now.milliseconds) % 1000);
    const ThreadLocalInfo* info = GetThreadLocalInfo();
    // Asks the system for the id when the thread has no info or its recorded id is 0.
    const int thread_id = info && info->thread_id != 0 ? info->thread_id : CurrentOsThreadId();
    stream_ << time_text << " " << getpid() << "-" << thread_id << " ";
    stream_ << "[" << LogLevelName(level) << "]"
            << " ";
    // Levels 0 to 3 carry the source position, which ends the first line and puts the message on
    // the next; higher levels stay on the prefix line.
    if (level <= LV_WAR) stream_ << location.ToString(false) << "\n";
  }
  // A virtual call in a destructor runs this class's Flush, so a derived class with its own
  // version must flush in its own destructor.
  virtual ~TQLogHelper() { Flush(); }
  TQLogHelper(const TQLogHelper&) = delete;
  TQLogHelper& operator=(const TQLogHelper&) = delete;

  virtual void Flush() {
    // The switch is read here and not in the constructor, so the prefix is built even while
    // logging is off.
    if (!IsLogEnabled()) return;
    stream_ << "\n";
    const std::string text = stream_.str();
    if (writer_) {
      writer_->Write(level_, text);
    } else if (TQLogImpl<Tag>* log = *TQLogImpl<Tag>::GetInstance()) {
      log->Write(level_, text);
    }
    stream_.str(std::string());
  }

  template <typename T>
  TQLogHelper& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  // Inserting a null char pointer into a stream is undefined, so null is caught here; null and
  // empty text both leave a visible marker.
  TQLogHelper& operator<<(const char* text) {
    if (!text) {
      stream_ << "null ptr !";
    } else if (!*text) {
      stream_ << "empty string !";
    } else {
      stream_ << text;
    }
    return *this;
  }
  // Without this overload a char* would match the template better than const char* and skip the
  // null check.
  TQLogHelper& operator<<(char* text) { return *this << static_cast<const char*>(text); }

 private:
  std::stringstream stream_;
  int level_;
  ITQlogWriter* writer_;
};

using SteadiLog = TQLogImpl<ov_steadi::SteadiObject>;

}  // namespace ov_base

// Leaves the expression open for <<; the temporary dies at the end of the full statement, and that
// writes the line.
#define STEADI_LOG(level)                            \
  ::ov_base::TQLogHelper<::ov_steadi::SteadiObject>( \
      (level), ::ov_base::TQLogLocation(__FILE__, __LINE__, __FUNCTION__))
