// Timers of the stand-in: window and thread timers kept in the owning thread's queue, whose
// WM_TIMER the queue's retrieval produces when one is due.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "clock.h"
#include "message_queue_state.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

using winshim::internal::CurrentQueue;
using winshim::internal::FindWindow;
using winshim::internal::MessageQueue;
using winshim::internal::QueueOfThread;
using winshim::internal::Timer;

}  // namespace

namespace winshim {
namespace internal {

// Keeps each queue's timers as plain records and turns a due one into a WM_TIMER message on
// request. SetTimer, KillTimer and ArmedTimers take the queue's lock, while the helpers in
// winshim::internal read q.timers without locking, so their caller must hold it. Due times are
// absolute nanoseconds on the shared clock, and nothing fires by itself: a timer is only found due
// when a helper compares it with NowNs.
bool TakeDueTimer(MessageQueue& q, HWND hwnd, bool remove, MSG* out) {
  std::uint64_t now = NowNs();
  Timer* due = nullptr;
  for (auto& timer : q.timers) {
    if (timer.due_ns > now) continue;
    if (hwnd != nullptr && timer.hwnd != hwnd) continue;
    // The earliest due time wins, and equal times go to the timer added first, as order grows with
    // each insertion.
    if (!due || timer.due_ns < due->due_ns ||
        (timer.due_ns == due->due_ns && timer.order < due->order))
      due = &timer;
  }
  if (!due) return false;
  *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), 0, {0, 0}};
  // The next period counts from now, not from the old due time: a 10 ms timer due at 100 ms but
  // taken at 135 ms is next due at 145 ms, with no catch-up.
  if (remove) due->due_ns = now + static_cast<std::uint64_t>(due->elapse) * 1000000u;
  return true;
}

std::uint64_t EarliestTimer(const MessageQueue& q) {
  std::uint64_t earliest = kNoDeadline;
  for (const auto& timer : q.timers) earliest = std::min(earliest, timer.due_ns);
  return earliest;
}

bool HasDueTimer(const MessageQueue& q) {
  std::uint64_t now = NowNs();
  for (const auto& t : q.timers)
    if (t.due_ns <= now) return true;
  return false;
}

// Window, id and procedure must all agree, so a timer since killed or rearmed with another
// procedure yields false.
bool IsTimerArmed(const MessageQueue& q, HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  for (const auto& t : q.timers)
    if (t.hwnd == hwnd && t.id == id && t.proc == proc) return true;
  return false;
}

}  // namespace internal
}  // namespace winshim

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timer_proc) {
  if (hwnd != nullptr) {
    auto record = FindWindow(hwnd);
    if (!record || record->tid != GetCurrentThreadId()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  UINT clamped = std::min(std::max(elapse, USER_TIMER_MINIMUM), USER_TIMER_MAXIMUM);
  MessageQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (hwnd == nullptr) {
    // Thread timers get their own ids unless an existing one is being replaced.
    bool exists = std::any_of(q.timers.begin(), q.timers.end(),
                              [id](const Timer& t) { return !t.hwnd && t.id == id; });
    if (!exists) {
      // Atomic because callers on different threads hold different queue locks. The pre-increment
      // makes the first id 0x7FF1.
      static std::atomic<UINT_PTR> next_thread_timer{0x7FF0};
      id = ++next_thread_timer;
    }
  }
  std::uint64_t due = winshim::internal::NowNs() + static_cast<std::uint64_t>(clamped) * 1000000u;
  for (auto& t : q.timers) {
    if (t.hwnd == hwnd && t.id == id) {
      // Rearming keeps the timer's place in the tie-break, since order is left alone.
      t.requested = elapse;
      t.elapse = clamped;
      t.proc = timer_proc;
      t.due_ns = due;
      return hwnd ? (id ? id : 1) : id;
    }
  }
  q.timers.push_back(Timer{hwnd, id, elapse, clamped, timer_proc, due, q.next_timer_order++});
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  MessageQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  auto it = std::find_if(q.timers.begin(), q.timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q.timers.end()) {
    SetLastError(ERROR_TIMER_NOT_FOUND);
    return FALSE;
  }
  q.timers.erase(it);
  return TRUE;
}

namespace winshim {
namespace test {

// Reports both the elapse asked for and the clamped one; a thread without a queue gives an empty
// list.
std::vector<TimerState> ArmedTimers(DWORD thread_id) {
  std::vector<TimerState> result;
  auto queue = QueueOfThread(thread_id);
  if (!queue) return result;
  std::lock_guard<std::mutex> lock(queue->mutex);
  for (const auto& t : queue->timers)
    result.push_back(TimerState{t.hwnd, t.id, t.requested, t.elapse});
  return result;
}

}  // namespace test
}  // namespace winshim
