// The one process-wide appender: lines are formatted on the producer's thread, staged in a
// memory-mapped block that survives a crash, and moved into the day's log file in batches by a
// writer thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "adaptive_mutex.h"
#include "alog_record.h"
#include "condition.h"
#include "log_no_buffer.h"
#include "staging_file.h"
#include "thread.h"

class AloggerAppender {
 public:
  static constexpr size_t kBufferBlockLength = 150 * 1024;
  static constexpr size_t kWakeLength = kBufferBlockLength / 3;            // 51200
  static constexpr size_t kFullNoticeLength = kBufferBlockLength * 4 / 5;  // 122880
  static constexpr size_t kLineBufferSize = 16 * 1024;
  static constexpr long kWriterWaitMs = 15 * 60 * 1000;
  static constexpr long kRoomWaitMs = 50;
  static constexpr long kHelpAfterUs = 1000;
  static constexpr int64_t kMaxAliveSeconds = 10 * 24 * 60 * 60;

  AloggerAppender(const std::string& folder, const std::string& prefix);
  ~AloggerAppender();
  AloggerAppender(const AloggerAppender&) = delete;
  AloggerAppender& operator=(const AloggerAppender&) = delete;

  // The write entry for every line; `record` null stages the text without a header.
  void Write(const ALogRecordInfo* record, const char* text);
  // Formats at most 4095 bytes and writes them straight into the day's file.
  void WriteTips2File(const char* pattern, ...) __attribute__((format(printf, 2, 3)));
  void Flush();
  void Close();
  bool IsClosed() const { return closed_.load(std::memory_order_acquire); }
  // Whether the writer thread sleeps on its condition (for tests).
  bool IsWriterWaitingForTesting() const { return cond_buffer_async_.waiters() > 0; }

  // Writes a text into the day's file (opened when needed and kept open).
  void WriteToFile(const void* data, size_t length);

  // Deletes ".log" files and eight-digit folders in `folder` older than `max_age` seconds.
  // Symbolic links are never followed or deleted.
  static void SweepOldFiles(const std::string& folder, int64_t max_age);
  // "<folder>/<prefix>_YYYYMMDD.<extension>" for the local date of `time`, however long.
  static std::string MakeLogFileName(int64_t time, const std::string& folder,
                                     const std::string& prefix, const char* extension);
  // "<folder>/<prefix>.mmap3", the staging file.
  static std::string StagingFileName(const std::string& folder, const std::string& prefix);

 private:
  void Open();
  void AsyncLogThread();
  void WriteAsync(const ALogRecordInfo* record, const char* text);
  void TakeStagedText(AutoBuffer& out);
  // Gives the writer a moment to take a nearly full block out before a line would be replaced by
  // the four-fifths notice, and takes it out here when the writer has not come by within
  // kHelpAfterUs and is not writing a batch already; see staged_length_. False when waiting is
  // no use (the writer's own line, a closed appender, or no batch taken out within kRoomWaitMs).
  bool WaitForRoom();
  // Takes the staged text out and writes it, unless a batch is being written; whether it did.
  bool DrainUnlessDraining();
  // Mirrors the block's bytes [from, to) into the staging file; called holding buffer_mutex_.
  // Returns why the file was given up, if it was, for the caller to report once it holds none of
  // the locks.
  std::string MirrorLocked(size_t from, size_t to);
  void ReportStagingFailure(const std::string& failure);
  bool OpenLogFile(const std::string& folder);
  // Opens `path` unless the open file is still the one at that name.
  void UseLogFile(const std::string& path);
  bool IsOpenAt(const std::string& path) const;
  void CloseLogFile();
  bool WriteFileData(const void* data, size_t length, FILE* file);

  const std::string logdir_;
  const std::string nameprefix_;
  std::unique_ptr<LogNoBuffer> log_buff_;  // guarded by buffer_mutex_
  // The staging image and its mirror in the staging file, guarded by buffer_mutex_; mirrored_
  // tells whether the file is still there to mirror into.
  StagingMapping mmap_file_;
  bool mirrored_ = false;
  // The block's length (a copy kept under buffer_mutex_) and the batches taken out so far. A
  // producer that finds the block at four fifths waits for the next batch to be taken out (and
  // takes it out itself after kHelpAfterUs), rather than losing its line at once to a writer that
  // was woken but not yet run; when that fails for kRoomWaitMs (a batch being written that does
  // not end) it is not waited for again until a batch is taken out.
  std::atomic<size_t> staged_length_{0};
  std::atomic<uint64_t> batches_taken_{0};
  std::atomic<uint64_t> stalled_at_batch_{UINT64_MAX};
  std::unique_ptr<char[]> heap_area_;  // guarded by buffer_mutex_
  Thread thread_async_;
  AdaptiveMutex buffer_mutex_;
  std::mutex file_mutex_;
  // Held from taking staged text out to writing it, so two batches (writer and flush) never
  // reach the file out of order. Taken before any of the others, never while holding them.
  std::mutex drain_mutex_;
  FILE* logfile_ = nullptr;     // guarded by file_mutex_
  std::string open_file_path_;  // guarded by file_mutex_: the name logfile_ was opened at
  int64_t openfiletime_ = 0;
  std::atomic<bool> closed_{true};
  Condition cond_buffer_async_;
  const int64_t max_alive_time_ = kMaxAliveSeconds;
  // The latest opening that used the day's name (guarded by file_mutex_).
  int64_t last_time_ = 0;
  uint64_t last_tick_ = 0;
  std::string last_file_path_;
};

int alog_appender_open(int32_t level, const char* folder, const char* prefix);
int alog_appender_flush();
int alog_appender_close();
// The process exits: every sweep of old files gives up where it stands (the next opening's sweep
// finishes what it left) and no other starts; returns once they ended, at most one removal later.
void alog_appender_stop_sweeps();
// The open appender, or null. Whoever holds it keeps it allocated: the last holder, a writer or
// the close, deletes it, so it never waits for another. Once closed it ignores every write.
std::shared_ptr<AloggerAppender> alog_appender_get();

// Test seams: the delay before the sweep runs (120000 ms by default), a wait for every started
// sweep to finish, a call made inside the write entry of the outermost write, and one made by
// the writer thread before it writes a batch.
void alog_set_sweep_delay_for_testing(long millis);
void alog_wait_for_sweeps_for_testing();
void alog_cancel_sweeps_for_testing();
bool alog_sweeps_stopped_for_testing();
// A call a sweep makes after each entry it removed.
void alog_set_after_swept_entry_for_testing(void (*call)());
void alog_set_inside_write_for_testing(void (*call)());
// A call the writer thread makes between taking a batch out and writing it into the file.
void alog_set_before_batch_write_for_testing(void (*call)());
// A call the writer thread makes each time it wakes, before it takes anything out.
void alog_set_writer_woken_for_testing(void (*call)());
// How long a producer waits for a batch to be taken out before its line becomes the notice
// (kRoomWaitMs by default).
void alog_set_room_wait_for_testing(long millis);
