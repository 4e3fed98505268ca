#include "alogger_appender.h"

#include <time.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "alog_build_info.h"
#include "alog_util.h"
#include "alogger.h"
#include "alogger_appender_internal.h"
#include "line_format.h"
#include "thread_value_registry.h"

namespace {

constexpr size_t kTipsMax = 4096;
constexpr size_t kNoticeSize = 16 * 1024;
constexpr unsigned kMaxRecursion = 10;

std::mutex g_close_mutex;   // serialises the openings and closings
std::mutex g_folder_mutex;  // alog_internal::FolderMutex()

// The open appender, shared with the writers using it: the last holder, a writer or the close,
// deletes it. The holder is never destroyed and takes no heap (an unloaded copy of the library
// leaves nothing behind): the library's threads, and the host's, may still write during the
// exit, past the static destructors. std::mutex is trivially destructible.
std::mutex g_open_mutex;
std::shared_ptr<AloggerAppender>& OpenAppender() {  // guarded by g_open_mutex
  using Holder = std::shared_ptr<AloggerAppender>;
  alignas(Holder) static unsigned char storage[sizeof(Holder)];
  static Holder* const open = new (storage) Holder;
  return *open;
}

std::shared_ptr<AloggerAppender> ExchangeOpenAppender(std::shared_ptr<AloggerAppender> appender) {
  std::lock_guard<std::mutex> hold(g_open_mutex);
  OpenAppender().swap(appender);
  return appender;
}

std::atomic<long> g_sweep_delay_ms{120000};
std::atomic<void (*)()> g_inside_write{nullptr};
std::atomic<void (*)()> g_before_batch_write{nullptr};
std::atomic<void (*)()> g_writer_woken{nullptr};
std::atomic<long> g_room_wait_ms{AloggerAppender::kRoomWaitMs};

// Set once the sweeps are to give up where they stand (see alog_appender_stop_sweeps); never
// cleared.
std::atomic<bool> g_sweeps_stopped{false};
std::atomic<void (*)()> g_after_swept_entry{nullptr};

// The delayed sweeps started by openings, one per folder at a time: an opening while the sweep
// of its folder waits or runs leaves it be, since it sweeps the same files, so a process that
// opens and closes the log again and again keeps no thread per opening. They are stopped and
// joined at the latest when the library is unloaded or the process exits, so no sweep wakes up in
// unmapped code.
class SweepThreads {
 public:
  ~SweepThreads() { StopAndJoinAll(); }

  // Starts the sweep of `folder` after `delay_ms`, unless one of that folder is under way or the
  // sweeps were stopped.
  void StartFor(const std::string& folder, int64_t max_age, long delay_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (g_sweeps_stopped.load()) return;
    for (auto it = sweeps_.begin(); it != sweeps_.end();) {
      if (it->thread->isruning()) {
        if (it->folder == folder) return;
        ++it;
      } else {
        it->thread->join();
        it = sweeps_.erase(it);
      }
    }
    // The sweep gets its own copies of the folder and the age limit.
    auto thread = std::make_unique<Thread>(
        new RunnableFunctor([folder, max_age] { AloggerAppender::SweepOldFiles(folder, max_age); }),
        /*outside_join=*/true);
    if (thread->start_after(delay_ms) == 0) sweeps_.push_back({folder, std::move(thread)});
  }

  void JoinAll() {
    std::vector<Sweep> sweeps = TakeAll();
    for (auto& sweep : sweeps) sweep.thread->join();
  }

  void CancelAndJoinAll() {
    std::vector<Sweep> sweeps = TakeAll();
    for (auto& sweep : sweeps) sweep.thread->cancel_after();
    for (auto& sweep : sweeps) sweep.thread->join();
  }

  // Each sweep still waiting ends without running, each running one gives up at its next entry;
  // returns once all ended. No sweep starts afterwards.
  void StopAndJoinAll() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      g_sweeps_stopped.store(true);
    }
    CancelAndJoinAll();
  }

 private:
  struct Sweep {
    std::string folder;
    std::unique_ptr<Thread> thread;
  };

  std::vector<Sweep> TakeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(sweeps_);
  }

  std::mutex mutex_;
  std::vector<Sweep> sweeps_;
};

SweepThreads g_sweeps;

// The pending recursion notice of a thread, released when the thread ends.
struct PendingNotice {
  char* text = nullptr;
  ~PendingNotice();
};

thread_local unsigned t_recursion_depth = 0;
thread_local bool t_is_writer = false;
thread_local PendingNotice t_pending_notice;

void ReleaseNotice(void* value) { delete[] static_cast<char*>(value); }

PendingNotice::~PendingNotice() {
  if (!text) return;
  alog_unregister_thread_value(&t_pending_notice);
  ReleaseNotice(text);
  text = nullptr;
}

// Keeps and restores the thread's errno around a write.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }

 private:
  int saved_;
};

class DepthCounter {
 public:
  DepthCounter() { ++t_recursion_depth; }
  ~DepthCounter() { --t_recursion_depth; }
};

int32_t AppenderHook(const ALogRecordInfo* record, const char* text) {
  if (const std::shared_ptr<AloggerAppender> appender = alog_appender_get())
    appender->Write(record, text);
  return 0;
}

// Closes a log still open when the process exits or the library is unloaded. Defined after the
// sweeps, so it runs before they are torn down.
struct ExitCloser {
  ~ExitCloser() { alog_appender_close(); }
};

ExitCloser g_exit_closer;

}  // namespace

namespace alog_internal {

std::mutex& FolderMutex() { return g_folder_mutex; }

bool SweepsStopped() { return g_sweeps_stopped.load(std::memory_order_relaxed); }

void AfterSweptEntry() {
  if (void (*call)() = g_after_swept_entry.load(std::memory_order_acquire)) call();
}

void FormatLocalTime(int64_t seconds, char* out, size_t size) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  if (strftime(out, size, "%Y-%m-%d %z %H:%M:%S", &tm) == 0 && size > 0) out[0] = '\0';
}

void ReportFsError(const char* operation, const boost::filesystem::path& path,
                   const boost::system::error_code& ec) {
  try {
    alog_report_boost_error(boost::filesystem::filesystem_error(operation, path, ec).what());
  } catch (...) {
    alog_report_boost_error(operation);
  }
}

}  // namespace alog_internal

AloggerAppender::AloggerAppender(const std::string& folder, const std::string& prefix)
    : logdir_(folder),
      nameprefix_(prefix.empty() ? "Log" : prefix),
      thread_async_(new RunnableFunctor([this] { AsyncLogThread(); })) {
  Open();
}

AloggerAppender::~AloggerAppender() { Close(); }

void AloggerAppender::Open() {
  {
    std::lock_guard<std::mutex> lock(g_folder_mutex);
    g_sweeps.StartFor(logdir_, max_alive_time_, g_sweep_delay_ms.load(std::memory_order_relaxed));
    boost::system::error_code ec;
    if (!logdir_.empty())
      boost::filesystem::create_directories(boost::filesystem::path(logdir_), ec);
    if (ec) alog_internal::ReportFsError("boost::filesystem::create_directories", logdir_, ec);
  }

  const std::string mmap_path = StagingFileName(logdir_, nameprefix_);
  AutoBuffer leftover;
  std::string failure;
  {
    std::lock_guard<AdaptiveMutex> lock(buffer_mutex_);
    // Without a folder nothing reaches a file, and the staging file would land in "/".
    if (!logdir_.empty() && MapStagingFile(mmap_path.c_str(), kBufferBlockLength, mmap_file_)) {
      log_buff_ = std::make_unique<LogNoBuffer>(mmap_file_.data(), kBufferBlockLength);
    } else {
      heap_area_.reset(new (std::nothrow) char[kBufferBlockLength]());
      if (heap_area_)
        log_buff_ = std::make_unique<LogNoBuffer>(heap_area_.get(), kBufferBlockLength);
    }
    if (!log_buff_ || !log_buff_->GetData().Ptr()) {
      log_buff_.reset();
      UnmapStagingFile(mmap_file_);
      return;
    }
    const size_t dirty = log_buff_->dirty_length();
    log_buff_->Flush(leftover);
    mirrored_ = mmap_file_.is_open() && mmap_file_.Clear(dirty);
    failure = mmap_file_.TakeFailure();
  }
  ReportStagingFailure(failure);
  {
    std::lock_guard<std::mutex> lock(file_mutex_);
    closed_.store(false, std::memory_order_release);
    if (!thread_async_.isruning()) {
      cond_buffer_async_.notifyAll();
      thread_async_.start();
    }
  }
  if (leftover.Length() > 0) WriteToFile(leftover.Ptr(), leftover.Length());
}

void AloggerAppender::Write(const ALogRecordInfo* record, const char* text) {
  if (IsClosed()) return;
  ErrnoKeeper errno_keeper;
  DepthCounter depth;

  if (t_recursion_depth < 2 || t_pending_notice.text) {
    if (char* notice = t_pending_notice.text) {
      t_pending_notice.text = nullptr;
      alog_unregister_thread_value(&t_pending_notice);
      WriteToFile(notice, strnlen(notice, kNoticeSize));
      ReleaseNotice(notice);
    }
    if (t_recursion_depth < 2) {
      if (void (*call)() = g_inside_write.load(std::memory_order_acquire)) call();
    }
    WriteAsync(record, text);
  } else if (t_recursion_depth <= kMaxRecursion) {
    char* notice = new (std::nothrow) char[kNoticeSize]();
    if (!notice) return;
    char message[256] = {0};
    alog_snprintf(message, sizeof(message),
                  "ERROR!!! alogger_appender Recursive calls!!!, count:%u", t_recursion_depth);
    PtrBuffer out(notice, 0, kNoticeSize);
    if (record) {
      ALogRecordInfo copy = *record;
      copy.level = 5;
      alog_format_line(&copy, message, &out);
    } else {
      alog_format_line(nullptr, message, &out);
    }
    if (text) {
      const size_t room = kNoticeSize - 1 - out.Length();
      out.Write(text, strnlen(text, room < 4096 ? room : 4096));
    }
    notice[kNoticeSize > 4095 ? 4095 : kNoticeSize - 1] = '\0';
    t_pending_notice.text = notice;
    alog_register_thread_value(&t_pending_notice, &ReleaseNotice, notice);
  }
}

void AloggerAppender::WriteAsync(const ALogRecordInfo* record, const char* text) {
  // Only the formatted length of it is ever read, so it is not zeroed first.
  char line[kLineBufferSize];
  PtrBuffer out(line, 0, sizeof(line));
  alog_format_line(record, text, &out);

  bool wake = false;
  std::string failure;
  {
    std::unique_lock<AdaptiveMutex> lock(buffer_mutex_);
    if (!log_buff_) return;
    // Other producers can fill the block again between a batch being taken out and this one
    // getting the lock: the line waits for room as long as batches are being taken out, and is
    // replaced by the notice only when none is.
    while (log_buff_->GetData().Length() >= kFullNoticeLength) {
      lock.unlock();
      const bool room_made = WaitForRoom();
      lock.lock();
      if (!log_buff_) return;
      if (!room_made) break;
    }
    const char* data = line;
    size_t length = out.Length();
    char notice[256];
    if (log_buff_->GetData().Length() >= kFullNoticeLength) {
      length = alog_snprintf(notice, sizeof(notice),
                             "[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5, len: %d\n",
                             static_cast<int>(log_buff_->GetData().Length()));
      data = notice;
    }
    const size_t from = log_buff_->GetData().Length();
    wake = log_buff_->Write(data, length) &&
           (log_buff_->GetData().Length() >= kWakeLength || (record && record->level == 5));
    const size_t to = log_buff_->GetData().Length();
    staged_length_.store(to, std::memory_order_relaxed);
    failure = MirrorLocked(from, to);
  }
  ReportStagingFailure(failure);
  // A wake-up that finds no waiter is lost anyway; skipping it spares producers the condition's
  // internal lock, which the waking writer needs too.
  if (wake && cond_buffer_async_.waiters() > 0) cond_buffer_async_.notifyAll();
}

bool AloggerAppender::WaitForRoom() {
  if (t_is_writer) return false;  // it would wait for itself
  const uint64_t batch = batches_taken_.load();
  if (stalled_at_batch_.load() == batch) return false;
  const auto start = std::chrono::steady_clock::now();
  const auto help_at = start + std::chrono::microseconds(kHelpAfterUs);
  const auto deadline =
      start + std::chrono::milliseconds(g_room_wait_ms.load(std::memory_order_relaxed));
  while (staged_length_.load(std::memory_order_relaxed) >= kFullNoticeLength &&
         batches_taken_.load() == batch) {
    if (IsClosed()) return false;
    const auto now = std::chrono::steady_clock::now();
    // A writer that was woken but not run (a busy machine) is stood in for: one batch written
    // here holds this caller far less than a lost line costs.
    if (now >= help_at && DrainUnlessDraining()) return true;
    if (now >= deadline) {
      stalled_at_batch_.store(batch);
      return false;
    }
    if (cond_buffer_async_.waiters() > 0) cond_buffer_async_.notifyAll();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

bool AloggerAppender::DrainUnlessDraining() {
  std::unique_lock<std::mutex> drain(drain_mutex_, std::try_to_lock);
  if (!drain.owns_lock()) return false;
  AutoBuffer staged;
  TakeStagedText(staged);
  if (staged.Length() > 0) WriteToFile(staged.Ptr(), staged.Length());
  return true;
}

std::string AloggerAppender::MirrorLocked(size_t from, size_t to) {
  if (!mirrored_ || to <= from) return std::string();
  if (mmap_file_.Store(from, to)) return std::string();
  mirrored_ = false;
  return mmap_file_.TakeFailure();
}

void AloggerAppender::ReportStagingFailure(const std::string& failure) {
  if (!failure.empty()) alog_report_boost_error(failure.c_str());
}

void AloggerAppender::TakeStagedText(AutoBuffer& out) {
  std::string failure;
  {
    std::lock_guard<AdaptiveMutex> lock(buffer_mutex_);
    if (log_buff_) {
      PtrBuffer& block = log_buff_->GetData();
      // What the block used, its tailer included: the file holds no more than that.
      const size_t used = std::max(log_buff_->dirty_length(), block.Length() + 1);
      log_buff_->Flush(out);
      // A file that another program cut, or whose mirror took a fault, is mapped again.
      bool cut = false;
      if (mirrored_) mirrored_ = mmap_file_.Recheck(0, &cut) && mmap_file_.Clear(used);
      if (!mirrored_) failure = mmap_file_.TakeFailure();
    }
    staged_length_.store(0, std::memory_order_relaxed);
  }
  batches_taken_.fetch_add(1);
  ReportStagingFailure(failure);
}

void AloggerAppender::AsyncLogThread() {
  t_is_writer = true;
  while (true) {
    // Seen before taking the text out, so the last pass takes out everything staged before the
    // close, the closing line included.
    const bool closing = IsClosed();
    {
      std::lock_guard<std::mutex> drain(drain_mutex_);
      AutoBuffer staged;
      {
        std::lock_guard<AdaptiveMutex> lock(buffer_mutex_);
        if (!log_buff_) return;
      }
      TakeStagedText(staged);
      if (void (*call)() = g_before_batch_write.load(std::memory_order_acquire)) call();
      if (staged.Length() > 0) WriteToFile(staged.Ptr(), staged.Length());
    }
    if (closing) return;
    cond_buffer_async_.wait(kWriterWaitMs);
    if (void (*call)() = g_writer_woken.load(std::memory_order_acquire)) call();
  }
}

void AloggerAppender::Flush() {
  std::lock_guard<std::mutex> drain(drain_mutex_);
  AutoBuffer staged;
  TakeStagedText(staged);
  if (staged.Length() > 0) WriteToFile(staged.Ptr(), staged.Length());
}

void AloggerAppender::WriteTips2File(const char* pattern, ...) {
  char text[kTipsMax] = {0};
  va_list args;
  va_start(args, pattern);
  const size_t length = alog_vsnprintf(text, sizeof(text), pattern, args);
  va_end(args);
  WriteToFile(text, length);
}

void AloggerAppender::Close() {
  if (IsClosed()) return;
  char now_text[64] = {0};
  alog_internal::FormatLocalTime(alog_wall_time().sec, now_text, sizeof(now_text));
  char closing[512] = {0};
  alog_snprintf(closing, sizeof(closing), "$$$$$$$$$$%s$$$%s$$$$$$$$$$[%lld,%lld][%s]\n", __DATE__,
                __TIME__, static_cast<long long>(alog_pid()), static_cast<long long>(alog_tid()),
                now_text);
  Write(nullptr, closing);

  closed_.store(true, std::memory_order_release);
  cond_buffer_async_.notifyAll(true);
  if (thread_async_.isruning()) thread_async_.join();
  // Whatever is still staged (a writer that never started, a writer that began its line before
  // the close) goes out now. The block goes with it: a line begun later finds none, so none is
  // staged where nothing takes it out.
  std::unique_ptr<LogNoBuffer> block;
  {
    std::lock_guard<std::mutex> drain(drain_mutex_);
    AutoBuffer staged;
    {
      std::lock_guard<AdaptiveMutex> lock(buffer_mutex_);
      block = std::move(log_buff_);
      if (block) block->Flush(staged);
    }
    if (staged.Length() > 0) WriteToFile(staged.Ptr(), staged.Length());
  }
  {
    std::lock_guard<AdaptiveMutex> lock(buffer_mutex_);
    // A clean end leaves a staging file of zeros.
    if (mirrored_) mmap_file_.Clear(kBufferBlockLength);
    mirrored_ = false;
    block.reset();
    UnmapStagingFile(mmap_file_);
    heap_area_.reset();
  }
  std::lock_guard<std::mutex> lock(file_mutex_);
  CloseLogFile();
}

int alog_appender_open(int32_t level, const char* folder, const char* prefix) {
  std::lock_guard<std::mutex> lock(g_close_mutex);
  if (alog_appender_get()) return -1;
  auto appender = std::make_shared<AloggerAppender>(folder ? folder : "", prefix ? prefix : "Log");
  ExchangeOpenAppender(appender);
  alog_set_writer(&AppenderHook);
  alog_set_level(level);
  appender->WriteTips2File("\nALog GitCommitHash-%s, Path-%s, BuildTime-%s \n", ALOG_GIT_COMMIT,
                           ALOG_GIT_BRANCH, __DATE__ " " __TIME__);
  return 0;
}

int alog_appender_flush() {
  const std::shared_ptr<AloggerAppender> appender = alog_appender_get();
  if (!appender) return -1;
  appender->Flush();
  return 0;
}

int alog_appender_close() {
  std::lock_guard<std::mutex> lock(g_close_mutex);
  // Writers that took the appender before finish inside it, and find it closed.
  if (const std::shared_ptr<AloggerAppender> appender = ExchangeOpenAppender(nullptr))
    appender->Close();
  return 0;
}

std::shared_ptr<AloggerAppender> alog_appender_get() {
  std::lock_guard<std::mutex> hold(g_open_mutex);
  return OpenAppender();
}

void alog_set_sweep_delay_for_testing(long millis) {
  g_sweep_delay_ms.store(millis, std::memory_order_relaxed);
}

void alog_wait_for_sweeps_for_testing() { g_sweeps.JoinAll(); }

void alog_cancel_sweeps_for_testing() { g_sweeps.CancelAndJoinAll(); }

void alog_appender_stop_sweeps() { g_sweeps.StopAndJoinAll(); }

bool alog_sweeps_stopped_for_testing() { return g_sweeps_stopped.load(); }

void alog_set_after_swept_entry_for_testing(void (*call)()) {
  g_after_swept_entry.store(call, std::memory_order_release);
}

void alog_set_inside_write_for_testing(void (*call)()) {
  g_inside_write.store(call, std::memory_order_release);
}

void alog_set_before_batch_write_for_testing(void (*call)()) {
  g_before_batch_write.store(call, std::memory_order_release);
}

void alog_set_writer_woken_for_testing(void (*call)()) {
  g_writer_woken.store(call, std::memory_order_release);
}

void alog_set_room_wait_for_testing(long millis) {
  g_room_wait_ms.store(millis, std::memory_order_relaxed);
}
