// Per-thread message queues of the stand-in. Every thread that uses a queue function gets a
// queue; any thread may post to it, and an eventfd wakes the owner. Retrieval follows Win32:
// posted, WM_QUIT, input, paint, timers.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "clock.h"
#include "message_queue_state.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace winshim {
namespace internal {

// Non-blocking, so neither draining an empty counter nor writing to a full one can stall a thread.
MessageQueue::MessageQueue(DWORD tid)
    : tid_(tid), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

MessageQueue::~MessageQueue() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void MessageQueue::Wake() {
  std::uint64_t one = 1;
  if (wake_fd_ >= 0) {
    ssize_t n = write(wake_fd_, &one, sizeof(one));
    (void)n;  // A full counter already means "wake up".
  }
}

void MessageQueue::Post(const MSG& msg) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    posted.push_back(msg);
  }
  // Signalled after the lock is released, so the woken owner does not run straight into a held
  // mutex.
  Wake();
}

void MessageQueue::Block(int timeout_ms, int extra_fd) {
  pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {extra_fd, POLLIN, 0}};
  // Raised only around the poll, which is what IsWaitingForMessages reports.
  waiting.store(true);
  poll(fds, extra_fd >= 0 ? 2 : 1, timeout_ms);
  waiting.store(false);
  std::uint64_t count;
  // One read resets the counter however many wakes piled up. Draining comes before the caller
  // looks at the queue again, so a message posted before the read is found there and a later one
  // makes the next poll return at once.
  ssize_t n = read(wake_fd_, &count, sizeof(count));
  (void)n;
}

}  // namespace internal
}  // namespace winshim

namespace {

using winshim::internal::CurrentQueue;
using winshim::internal::EarliestTimer;
using winshim::internal::FindWindow;
using winshim::internal::HasDueTimer;
using winshim::internal::IsTimerArmed;
using winshim::internal::MessageQueue;
using winshim::internal::QueueOfThread;
using winshim::internal::TakeDueTimer;

constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
// The window filter value -1 selects only messages that have no window.
HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

std::mutex g_queues_mutex;
std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>& Queues() {
  // Allocated once and not destroyed, so a thread that ends during process exit can still reach
  // the map and unregister.
  static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>();
  return *queues;
}

// Drops the thread's queue and forgets its windows when the thread ends.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    // Done before g_queues_mutex is taken, so the window table is not entered while the queue
    // table is locked.
    winshim::internal::ForgetThreadWindows(queue->tid());
    std::lock_guard<std::mutex> lock(g_queues_mutex);
    auto it = Queues().find(queue->tid());
    // Thread ids can be reused, so the entry is erased only if it still holds this very queue.
    // Other holders of the shared_ptr keep the queue object itself alive.
    if (it != Queues().end() && it->second == queue) Queues().erase(it);
  }
};

thread_local QueueHolder t_queue;

bool IsKeyMessage(UINT message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }

bool InRange(UINT message, UINT filter_min, UINT filter_max) {
  // Two zeros mean no filter; otherwise both bounds are inclusive.
  if (filter_min == 0 && filter_max == 0) return true;
  return message >= filter_min && message <= filter_max;
}

bool Matches(const MSG& msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (hwnd == kThreadMessagesOnly) {
    if (msg.hwnd != nullptr) return false;
  } else if (hwnd != nullptr && msg.hwnd != hwnd) {
    return false;
  }
  return InRange(msg.message, filter_min, filter_max);
}

// Under the queue's lock.
bool TakeMessage(MessageQueue& q, MSG* out, HWND hwnd, UINT filter_min, UINT filter_max,
                 bool remove) {
  // Takes the first match rather than the front, so a filter can pull a message past older ones,
  // which keep their order.
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(*it, hwnd, filter_min, filter_max)) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  // Quit is a flag, not a queued message. It is held back while anything is still posted, even
  // messages the filter excludes, so work posted before or after PostQuitMessage is delivered
  // first.
  if (q.quit && q.posted.empty() && (hwnd == nullptr || hwnd == kThreadMessagesOnly) &&
      InRange(WM_QUIT, filter_min, filter_max)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, 0, {0, 0}};
    // Two PostQuitMessage calls before this point give one WM_QUIT, carrying the later code.
    if (remove) q.quit = false;
    return true;
  }
  for (auto it = q.input.begin(); it != q.input.end(); ++it) {
    if (!Matches(it->msg, hwnd, filter_min, filter_max)) continue;
    *out = it->msg;
    if (remove) {
      if (IsKeyMessage(out->message)) {
        // Remembered only on removal, since TranslateMessage compares its argument with this copy.
        // A peek that leaves the key queued must not change it.
        q.last_key = *out;
        q.last_key_text = it->text;
      }
      q.input.erase(it);
    }
    return true;
  }
  // Paint messages belong to a window, and this filter asks for none, so timers are not looked at
  // either.
  if (hwnd == kThreadMessagesOnly) return false;
  if (InRange(WM_PAINT, filter_min, filter_max)) {
    for (HWND dirty : q.paint_pending) {
      if (hwnd != nullptr && dirty != hwnd) continue;
      // WM_PAINT stays until the update region is validated, as on Windows.
      *out = MSG{dirty, WM_PAINT, 0, 0, 0, {0, 0}};
      return true;
    }
  }
  if (!InRange(WM_TIMER, filter_min, filter_max)) return false;
  // Timers come last, so a steady flow of other matching messages delays them.
  return TakeDueTimer(q, hwnd, remove, out);
}

// Under the queue's lock.
bool HasRetrievable(MessageQueue& q) {
  MSG ignored;
  // Looks without removing, with no window or range filter, so it answers for whatever the thread
  // could retrieve.
  return TakeMessage(q, &ignored, nullptr, 0, 0, false);
}

void PollWindowSystem() {
  if (auto* window_system = winshim::internal::WindowSystem()) window_system->poll();
}

bool WindowSystemLost() {
  auto* window_system = winshim::internal::WindowSystem();
  return window_system && window_system->lost();
}

std::uint64_t NextWindowSystemDeadline() {
  auto* window_system = winshim::internal::WindowSystem();
  return window_system ? window_system->next_deadline() : winshim::internal::kNoDeadline;
}

int WindowSystemFd() {
  auto* window_system = winshim::internal::WindowSystem();
  return window_system ? window_system->wait_fd() : -1;
}

// WAIT_OBJECT_0 once a message can be retrieved, WAIT_TIMEOUT when `deadline` passes,
// WAIT_FAILED once the window system of the thread's windows is gone and nothing is left.
DWORD WaitForMessage(MessageQueue& q, std::uint64_t deadline) {
  for (;;) {
    // Called without the queue's lock: the hook may post messages, and Post takes the same
    // non-recursive mutex.
    PollWindowSystem();
    std::uint64_t wake_at;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (HasRetrievable(q)) return WAIT_OBJECT_0;
      // The earliest timer can shorten the sleep; the loop then finds it due and reports a
      // message.
      wake_at = std::min(deadline, EarliestTimer(q));
    }
    // Checked after the queue, so messages that arrived before the loss are still delivered.
    if (WindowSystemLost()) {
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return WAIT_FAILED;
    }
    wake_at = std::min(wake_at, NextWindowSystemDeadline());
    // Tested after one full look at the queue, so a zero timeout acts as a poll: an available
    // message wins over WAIT_TIMEOUT.
    if (deadline != winshim::internal::kNoDeadline && winshim::internal::NowNs() >= deadline)
      return WAIT_TIMEOUT;
    int timeout_ms = -1;
    if (winshim::internal::ManualClock()) {
      // The kernel's timeout follows real time, not the manual clock, so the wait is cut into
      // short slices and the clock is read again after each.
      timeout_ms = static_cast<int>(winshim::internal::kManualSlice.count());
    } else if (wake_at != winshim::internal::kNoDeadline) {
      // Clamped because poll takes an int. Waking too soon is harmless: the loop works out the
      // remaining time again.
      timeout_ms = static_cast<int>(
          std::min<std::uint64_t>(winshim::internal::MillisecondsUntil(wake_at), INT_MAX));
    }
    // The lock is already released here. A message posted in between leaves the eventfd readable,
    // so the poll returns at once and no wake-up is lost.
    q.Block(timeout_ms, WindowSystemFd());
  }
}

void FillTime(MSG* msg) {
  msg->time = GetTickCount();
  msg->pt = POINT{0, 0};
}

}  // namespace

namespace winshim {
namespace internal {

MessageQueue& CurrentQueue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<MessageQueue>(GetCurrentThreadId());
    std::lock_guard<std::mutex> lock(g_queues_mutex);
    // Assignment replaces any entry left under the same thread id.
    Queues()[queue->tid()] = queue;
    t_queue.queue = queue;
  }
  return *t_queue.queue;
}

std::shared_ptr<MessageQueue> SharedCurrentQueue() {
  // Called for its side effect: it creates the queue if this thread has none.
  CurrentQueue();
  return t_queue.queue;
}

std::shared_ptr<MessageQueue> QueueOfThread(DWORD tid) {
  std::lock_guard<std::mutex> lock(g_queues_mutex);
  auto it = Queues().find(tid);
  return it == Queues().end() ? nullptr : it->second;
}

}  // namespace internal
}  // namespace winshim

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg{hwnd, message, wparam, lparam, 0, {0, 0}};
  FillTime(&msg);
  if (hwnd == nullptr) {
    // Without a window the message goes to the calling thread's own queue, which is created if
    // needed.
    CurrentQueue().Post(msg);
    return TRUE;
  }
  auto record = FindWindow(hwnd);
  // The record holds only a weak reference, so a window whose thread has ended fails like an
  // unknown handle.
  std::shared_ptr<MessageQueue> queue = record ? record->queue.lock() : nullptr;
  if (!queue) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  queue->Post(msg);
  return TRUE;
}

BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  // Unlike PostMessageW without a window, this does not create a queue: the target thread must
  // already have used a queue function.
  std::shared_ptr<MessageQueue> queue = QueueOfThread(thread_id);
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  MSG msg{nullptr, message, wparam, lparam, 0, {0, 0}};
  FillTime(&msg);
  queue->Post(msg);
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  MessageQueue& q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.quit = true;
    q.quit_code = exit_code;
  }
  // The flag alone would not end a poll in progress, so the owner is woken explicitly.
  q.Wake();
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  if (!msg) return FALSE;
  MessageQueue& q = CurrentQueue();
  PollWindowSystem();
  std::lock_guard<std::mutex> lock(q.mutex);
  return TakeMessage(q, msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0);
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Errors return -1, distinct from the FALSE that marks WM_QUIT; a loop testing only for
    // non-zero would carry on after an error.
    return -1;
  }
  if (hwnd != nullptr && hwnd != kThreadMessagesOnly && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  MessageQueue& q = CurrentQueue();
  for (;;) {
    PollWindowSystem();
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      // Removal happens here, under the lock; the wait below only reports that something may be
      // available and takes nothing.
      if (TakeMessage(q, msg, hwnd, filter_min, filter_max, true))
        return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    // A filtered wait may see other messages arrive; only a lost window system ends it.
    if (WaitForMessage(q, winshim::internal::kNoDeadline) == WAIT_FAILED) return -1;
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  MessageQueue& q = CurrentQueue();
  std::u16string text;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    const MSG& last = q.last_key;
    // Only the key message this thread removed last, with the same window, message and parameters,
    // has known text. An altered copy or an older key produces no characters.
    if (last.hwnd != msg->hwnd || last.message != msg->message || last.wParam != msg->wParam ||
        last.lParam != msg->lParam)
      return FALSE;
    // Copied so the lock can be dropped: posting below may lock this same queue.
    text = q.last_key_text;
  }
  if (text.empty()) return FALSE;
  UINT char_message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // Sends one message per UTF-16 unit, so a character outside the basic plane arrives as two, high
  // surrogate first. They are posted and thus retrieved ahead of waiting input.
  for (char16_t unit : text) PostMessageW(msg->hwnd, char_message, unit, msg->lParam);
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure armed by SetTimer on this thread is ever called.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    bool armed;
    MessageQueue& q = CurrentQueue();
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      // Asked at dispatch time, so a timer killed after its message was retrieved no longer fires.
      armed = IsTimerArmed(q, msg->hwnd, msg->wParam, proc);
    }
    // Runs without the queue's lock, so the procedure may itself post, peek or change timers.
    if (armed) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  auto record = FindWindow(msg->hwnd);
  // A window procedure must run on the thread that owns the window, so another thread's window is
  // refused.
  if (!record || record->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WaitMessage() {
  return WaitForMessage(CurrentQueue(), winshim::internal::kNoDeadline) == WAIT_OBJECT_0;
}

DWORD GetQueueStatus(UINT flags) {
  MessageQueue& q = CurrentQueue();
  PollWindowSystem();
  std::lock_guard<std::mutex> lock(q.mutex);
  UINT present = 0;
  // A pending quit counts as a posted message even when the posted list is empty.
  if (!q.posted.empty() || q.quit) present |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  for (const auto& entry : q.input) {
    const MSG& m = entry.msg;
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST)
      present |= m.message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON;
    else
      present |= QS_KEY;
  }
  if (!q.paint_pending.empty()) present |= QS_PAINT;
  if (HasDueTimer(q)) present |= QS_TIMER;
  // Sent messages never wait here: sending is same-thread only.
  present &= flags & ~QS_SENDMESSAGE;
  // The same bits fill both words, so nothing tells new messages from old ones: 0x10 present gives
  // 0x00100010.
  return (present << 16) | present;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE*, DWORD milliseconds, DWORD, DWORD) {
  // Waiting on handles is not supported; only the message part of the call works.
  if (count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  MessageQueue& q = CurrentQueue();
  // Keeps the raw argument, INFINITE included, for LastMessageWaitTimeout to read from another
  // thread.
  q.last_wait_timeout.store(milliseconds);
  // Turned into a deadline once, so repeated wake-ups do not extend the wait.
  return WaitForMessage(q, winshim::internal::DeadlineAfter(milliseconds));
}

BOOL CallMsgFilterW(MSG*, int) { return FALSE; }

namespace winshim {
namespace test {

std::size_t CountPostedMessages(DWORD thread_id, UINT message) {
  auto queue = QueueOfThread(thread_id);
  if (!queue) return 0;
  std::lock_guard<std::mutex> lock(queue->mutex);
  // Counts the posted list only; input, paint, timers and a pending quit are left out.
  return static_cast<std::size_t>(
      std::count_if(queue->posted.begin(), queue->posted.end(),
                    [message](const MSG& m) { return m.message == message; }));
}

DWORD LastMessageWaitTimeout(DWORD thread_id) {
  auto queue = QueueOfThread(thread_id);
  return queue ? queue->last_wait_timeout.load() : 0;
}

bool IsWaitingForMessages(DWORD thread_id) {
  auto queue = QueueOfThread(thread_id);
  return queue && queue->waiting.load();
}

}  // namespace test
}  // namespace winshim
