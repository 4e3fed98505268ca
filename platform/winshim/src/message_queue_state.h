// What the message files of the stand-in share: a thread's message queue with its timers, the
// window table and the class lookup. Locks are taken classes first, then windows, then a queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winshim/windows.h"

namespace winshim {
namespace internal {

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT requested;
  UINT elapse;
  TIMERPROC proc;
  std::uint64_t due_ns;
  std::uint64_t order;
};

// One thread's queue. Any thread may post to it; an eventfd wakes the owner.
class MessageQueue {
 public:
  explicit MessageQueue(DWORD tid);
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  DWORD tid() const { return tid_; }

  void Wake();
  void Post(const MSG& msg);
  // Blocks until the eventfd is signalled or `timeout_ms` passes (-1: no limit).
  void Block(int timeout_ms);

  std::mutex mutex;
  std::deque<MSG> posted;
  bool quit = false;
  int quit_code = 0;
  std::deque<MSG> input;
  std::vector<Timer> timers;
  std::uint64_t next_timer_order = 0;
  std::atomic<DWORD> last_wait_timeout{0};
  std::atomic<bool> waiting{false};

 private:
  const DWORD tid_;
  const int wake_fd_;
};

// The calling thread's queue, made on first use; it and the thread's windows go when the thread
// ends.
MessageQueue& CurrentQueue();
std::shared_ptr<MessageQueue> SharedCurrentQueue();
// Null when the thread has no queue.
std::shared_ptr<MessageQueue> QueueOfThread(DWORD tid);

// The registered name and procedure of a class given by name or atom; false when there is none.
bool LookUpWindowClass(LPCWSTR class_name, std::u16string* name, WNDPROC* proc);

struct WindowRecord {
  HWND hwnd;
  std::u16string class_name;
  WNDPROC proc;
  HINSTANCE instance;
  HWND parent;
  LONG_PTR style;
  LONG_PTR ex_style;
  LONG_PTR user_data = 0;
  LONG_PTR control_id = 0;
  std::weak_ptr<MessageQueue> queue;
  DWORD tid;
  bool destroying = false;
};

// Null when `hwnd` is not a live window.
std::shared_ptr<WindowRecord> FindWindow(HWND hwnd);
bool AnyWindowOfClass(const std::u16string& class_name);
// Drops a thread's windows without sending them anything: the thread has ended.
void ForgetThreadWindows(DWORD tid);

// Under the queue's lock, as the timer step of message retrieval: the earliest due timer of
// `hwnd` (null: any) as WM_TIMER. WM_TIMER is coalesced: once removed, the timer counts again
// from now.
bool TakeDueTimer(MessageQueue& q, HWND hwnd, bool remove, MSG* out);
// Under the queue's lock; kNoDeadline when no timer is armed.
std::uint64_t EarliestTimer(const MessageQueue& q);
// Under the queue's lock.
bool HasDueTimer(const MessageQueue& q);
// Under the queue's lock: whether SetTimer armed exactly this procedure for this timer.
bool IsTimerArmed(const MessageQueue& q, HWND hwnd, UINT_PTR id, TIMERPROC proc);

}  // namespace internal
}  // namespace winshim
