#include "net/http/http_log.h"

#include <cstdio>

#include "base/process/process.h"
#include "base/threading/platform_thread.h"
#include "extension/at_exit_manager.h"

namespace obase {
namespace internal {

bool TQLogState::Init(const std::string& path, int max_file_size, int map_size) {
  {
    std::lock_guard<std::mutex> lock(path_lock_);
    path_ = path;
  }
  return log_file_.Init(path, max_file_size, map_size);
}

std::string TQLogState::GetLogFilePath() {
  std::lock_guard<std::mutex> lock(path_lock_);
  return path_;
}

bool TQLogState::Flush() {
  log_file_.Flush();
  return true;
}

void TQLogState::Close() { log_file_.Close(); }

void TQLogState::Emit(int level, const std::string& line) {
  if (!Accepts(level)) return;
  {
    std::lock_guard<std::mutex> lock(path_lock_);
    if (path_.empty()) return;
  }
  writer_.write(level, line);
  log_file_.Write(line);
}

std::shared_ptr<TQLogState> TQLogSlot::Get() {
  std::shared_ptr<TQLogState> instance;
  bool created = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!instance_) {
      instance_ = std::make_shared<TQLogState>();
      created = true;
    }
    instance = instance_;
  }
  // Outside the slot's lock: the at-exit pass takes it to reset the slot. Only a lasting owner of
  // the shared manager takes the teardown; without one the object lives until the process ends.
  if (created) RegisterWithSharedAtExitManager(&TQLogSlot::ResetAtExit, this);
  return instance;
}

std::shared_ptr<TQLogState> TQLogSlot::Peek() {
  std::lock_guard<std::mutex> lock(lock_);
  return instance_;
}

void TQLogSlot::Reset() {
  std::shared_ptr<TQLogState> dropped;
  {
    std::lock_guard<std::mutex> lock(lock_);
    dropped.swap(instance_);
  }
  // Deleted here unless a line still holds it; then with that line.
}

void TQLogSlot::ResetAtExit(void* slot) { static_cast<TQLogSlot*>(slot)->Reset(); }

std::string FormatTimeHeader(const base::Time& time) {
  base::Time::Exploded exploded;
  time.LocalExplode(&exploded);
  char header[32];
  std::snprintf(header, sizeof(header), "[%02d-%02d %02d:%02d:%02d.%03d ", exploded.month,
                exploded.day_of_month, exploded.hour, exploded.minute, exploded.second,
                exploded.millisecond);
  return header;
}

std::string ProcessAndThread() {
  return std::to_string(base::Process::Current().Pid()) + "-" +
         std::to_string(base::PlatformThread::CurrentId());
}

}  // namespace internal
}  // namespace obase
