// One operating-system thread: created with a priority, joined on destruction.
#pragma once

#include <atomic>

#include "winshim/windows.h"

namespace obase {
inline namespace vokinst {

class Thread {
 public:
  Thread() = default;
  // Joins the thread (Close).
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread running Run; false when no thread was started.
  bool Create();
  // Waits for the thread and releases its handle. Never waits for the calling thread itself, and
  // never terminates a thread: a failed wait is reported and the thread is left to finish.
  void Close();

  // 0 leaves the system priority alone; 1 lowest, 2 below normal, 3 highest, 4 time critical,
  // anything above 4 below normal.
  void set_thread_priority(int priority) { thread_priority_ = priority; }
  int thread_priority() const { return thread_priority_; }
  DWORD thread_id() const { return thread_id_.load(); }
  HANDLE thread_handle() const { return thread_handle_; }

 protected:
  // The thread body.
  virtual void Run() {}
  void set_thread_id(DWORD id) { thread_id_.store(id); }

 private:
  static unsigned ThreadMain(void* arg);

  std::atomic<DWORD> thread_id_{0};
  HANDLE thread_handle_ = nullptr;
  int thread_priority_ = 0;
};

}  // namespace vokinst
}  // namespace obase
