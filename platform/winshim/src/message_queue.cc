// Per-thread message queues, window classes, message-only windows and timers of the stand-in.
// Every thread that uses a queue function gets a queue; any thread may post to it, and an eventfd
// wakes the owner. Retrieval follows Win32: posted, WM_QUIT, input, paint, timers.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "clock.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

// Gives each thread that needs one a MessageQueue and builds posting, retrieval, waiting, timers
// and windows on it. Posting appends to a queue under its mutex and writes to its eventfd; the
// owner finds messages through TakeMessage and, when there are none, sleeps in WaitForMessage
// until the eventfd or the next timer wakes it. DispatchMessageW then hands the message to a timer
// procedure or, through SendMessageW, to the window's procedure. Queues, windows and classes live
// in process-wide tables, each with its own mutex, and no mutex is held while a window or timer
// procedure runs.
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_WRONG_THREAD = ERROR_ACCESS_DENIED;
// Passing this as the window filter selects messages with a null hwnd, which is what a window
// argument of -1 means in Win32.
HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  // The interval as asked for, kept only for ArmedTimers; the clamped one in elapse drives the due
  // times.
  UINT requested;
  UINT elapse;
  TIMERPROC proc;
  // Absolute time on the shared clock, in nanoseconds, while elapse is in milliseconds.
  std::uint64_t due_ns;
  // Insertion number that settles equal due times; rearming a timer keeps it.
  std::uint64_t order;
};

// Holds what one thread can retrieve. Other threads may touch it, so the deques, the timers and
// the quit state are used under mutex, while the two atomics can be read without it. Only the
// owning thread calls Block.
class MessageQueue {
 public:
  // Nonblocking mode matters at both ends: a write to a full counter and a read from an empty one
  // return at once.
  explicit MessageQueue(DWORD tid) : tid_(tid), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~MessageQueue() {
    if (wake_fd_ >= 0) close(wake_fd_);
  }
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  DWORD tid() const { return tid_; }

  // The count stays in the eventfd until read, so a wake sent before the owner reaches poll still
  // ends that poll at once.
  void Wake() {
    std::uint64_t one = 1;
    if (wake_fd_ >= 0) {
      ssize_t n = write(wake_fd_, &one, sizeof(one));
      (void)n;  // A full counter already means "wake up".
    }
  }

  void Post(const MSG& msg) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      posted.push_back(msg);
    }
    // Done after the lock is released, so the woken owner does not run straight into it.
    Wake();
  }

  // Blocks until the eventfd is signalled or `timeout_ms` passes (-1: no limit).
  void Block(int timeout_ms) {
    pollfd fd{wake_fd_, POLLIN, 0};
    waiting.store(true);
    poll(&fd, 1, timeout_ms);
    waiting.store(false);
    std::uint64_t count;
    // Reading resets the counter to zero, so several posts can make one wake-up; after a timeout
    // there is nothing to read and the call simply fails. Callers must therefore recheck the queue
    // rather than count wakes.
    ssize_t n = read(wake_fd_, &count, sizeof(count));
    (void)n;
  }

  std::mutex mutex;
  std::deque<MSG> posted;
  // WM_QUIT is kept as a flag rather than a posted message, so repeated PostQuitMessage calls
  // collapse into one with the latest code, and it can wait behind posted messages.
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

std::mutex g_queues_mutex;
std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>& Queues() {
  static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>();
  return *queues;
}

// tid and queue name the thread that created the window. The queue is weak, so a window does not
// keep a finished thread's queue alive.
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

std::mutex g_windows_mutex;
std::uintptr_t g_next_window = 0x10000;
std::unordered_map<std::uintptr_t, std::shared_ptr<WindowRecord>>& Windows() {
  static auto* windows = new std::unordered_map<std::uintptr_t, std::shared_ptr<WindowRecord>>();
  return *windows;
}

std::shared_ptr<WindowRecord> FindWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == Windows().end() ? nullptr : it->second;
}

struct ClassRecord {
  WNDCLASSEXW info;
  std::u16string name;
  ATOM atom;
};

std::mutex g_classes_mutex;
ATOM g_next_atom = 0xC000;
std::map<std::u16string, ClassRecord>& Classes() {
  static auto* classes = new std::map<std::u16string, ClassRecord>();
  return *classes;
}

// Win32 lets a class atom stand in for the name pointer, so small values are numbers and must not
// be read as strings. Null counts as an atom here.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF; }

// Under g_classes_mutex.
ClassRecord* FindClass(LPCWSTR name) {
  if (name == nullptr) return nullptr;
  if (IsAtom(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& entry : Classes())
      if (entry.second.atom == atom) return &entry.second;
    return nullptr;
  }
  auto it = Classes().find(std::u16string(name));
  return it == Classes().end() ? nullptr : &it->second;
}

// Drops the thread's queue and forgets its windows when the thread ends.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  // Runs at thread exit. Windows are dropped without WM_DESTROY, and the windows lock is released
  // before the queues lock is taken.
  ~QueueHolder() {
    if (!queue) return;
    {
      std::lock_guard<std::mutex> lock(g_windows_mutex);
      for (auto it = Windows().begin(); it != Windows().end();) {
        if (it->second->tid == queue->tid())
          it = Windows().erase(it);
        else
          ++it;
      }
    }
    std::lock_guard<std::mutex> lock(g_queues_mutex);
    auto it = Queues().find(queue->tid());
    // Comparing the pointer spares a newer queue registered under the same thread id.
    if (it != Queues().end() && it->second == queue) Queues().erase(it);
  }
};

thread_local QueueHolder t_queue;

MessageQueue& CurrentQueue() {
  // The queue is made on first use, so a thread that has called no queue function is unknown to
  // QueueOfThread and cannot be posted to.
  if (!t_queue.queue) {
    auto queue = std::make_shared<MessageQueue>(GetCurrentThreadId());
    std::lock_guard<std::mutex> lock(g_queues_mutex);
    Queues()[queue->tid()] = queue;
    t_queue.queue = queue;
  }
  return *t_queue.queue;
}

std::shared_ptr<MessageQueue> QueueOfThread(DWORD tid) {
  std::lock_guard<std::mutex> lock(g_queues_mutex);
  auto it = Queues().find(tid);
  return it == Queues().end() ? nullptr : it->second;
}

// Both limits zero means no filter; otherwise the range is inclusive at each end.
bool InRange(UINT message, UINT filter_min, UINT filter_max) {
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
  // Posted messages come first and in the order they arrived; one that fails the filter is passed
  // over and stays queued.
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(*it, hwnd, filter_min, filter_max)) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  // WM_QUIT waits until posted is entirely empty, including messages the filter skipped, and is
  // never given to a caller filtering on a real window.
  if (q.quit && q.posted.empty() && (hwnd == nullptr || hwnd == kThreadMessagesOnly) &&
      InRange(WM_QUIT, filter_min, filter_max)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, 0, {0, 0}};
    if (remove) q.quit = false;
    return true;
  }
  for (auto it = q.input.begin(); it != q.input.end(); ++it) {
    if (!Matches(*it, hwnd, filter_min, filter_max)) continue;
    *out = *it;
    if (remove) q.input.erase(it);
    return true;
  }
  // Timers come last, so a matching posted or input message is delivered before WM_TIMER.
  if (!InRange(WM_TIMER, filter_min, filter_max) || hwnd == kThreadMessagesOnly) return false;
  std::uint64_t now = winshim::internal::NowNs();
  Timer* due = nullptr;
  for (auto& timer : q.timers) {
    if (timer.due_ns > now) continue;
    if (hwnd != nullptr && timer.hwnd != hwnd) continue;
    // Overdue timers go by due time, then by insertion: with timers due at 50 ms and 40 ms and now
    // at 60 ms, the 40 ms one is taken first.
    if (!due || timer.due_ns < due->due_ns ||
        (timer.due_ns == due->due_ns && timer.order < due->order))
      due = &timer;
  }
  if (!due) return false;
  *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), 0, {0, 0}};
  // WM_TIMER is coalesced: once taken, the timer counts again from now.
  if (remove) due->due_ns = now + static_cast<std::uint64_t>(due->elapse) * 1000000u;
  return true;
}

// Under the queue's lock.
bool HasRetrievable(MessageQueue& q) {
  // An unfiltered peek: remove is false, so neither the queue nor a timer's due time changes.
  MSG ignored;
  return TakeMessage(q, &ignored, nullptr, 0, 0, false);
}

std::uint64_t EarliestTimer(MessageQueue& q) {
  std::uint64_t earliest = winshim::internal::kNoDeadline;
  for (const auto& timer : q.timers) earliest = std::min(earliest, timer.due_ns);
  return earliest;
}

// WAIT_OBJECT_0 once a message can be retrieved, WAIT_TIMEOUT when `deadline` passes.
DWORD WaitForMessage(MessageQueue& q, std::uint64_t deadline) {
  for (;;) {
    std::uint64_t wake_at;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      // Checked before the deadline, so a message already there wins even when the timeout is 0.
      if (HasRetrievable(q)) return WAIT_OBJECT_0;
      // Sleeps to whichever comes first. If that is a timer, the next pass finds it through
      // HasRetrievable; if it is the deadline, the test below ends the wait.
      wake_at = std::min(deadline, EarliestTimer(q));
    }
    if (deadline != winshim::internal::kNoDeadline && winshim::internal::NowNs() >= deadline)
      return WAIT_TIMEOUT;
    int timeout_ms = -1;
    // Real time says nothing about when a manual clock reaches wake_at, so the wait is cut into
    // fixed slices and the clock is read again after each.
    if (winshim::internal::ManualClock()) {
      timeout_ms = static_cast<int>(winshim::internal::kManualSlice.count());
    } else if (wake_at != winshim::internal::kNoDeadline) {
      // A distant due time is capped at INT_MAX because poll takes an int; the loop just waits
      // again.
      timeout_ms = static_cast<int>(
          std::min<std::uint64_t>(winshim::internal::MillisecondsUntil(wake_at), INT_MAX));
    }
    q.Block(timeout_ms);
  }
}

void FillTime(MSG* msg) {
  msg->time = GetTickCount();
  msg->pt = POINT{0, 0};
}

int g_module_marker;

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR) { return reinterpret_cast<HMODULE>(&g_module_marker); }

ATOM RegisterClassExW(const WNDCLASSEXW* window_class) {
  if (!window_class || !window_class->lpszClassName || IsAtom(window_class->lpszClassName) ||
      !window_class->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_classes_mutex);
  std::u16string name(window_class->lpszClassName);
  if (Classes().count(name)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ClassRecord record{*window_class, name, g_next_atom++};
  auto it = Classes().emplace(name, record).first;
  // The copied structure still points at the caller's string, so it is redirected to the record's
  // own name, stable while the entry exists because map nodes do not move.
  it->second.info.lpszClassName = it->second.name.c_str();
  it->second.info.lpszMenuName = nullptr;
  return it->second.atom;
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
  std::lock_guard<std::mutex> lock(g_classes_mutex);
  ClassRecord* record = FindClass(class_name);
  if (!record) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  {
    // Taken while g_classes_mutex is held. Code that holds g_windows_mutex must not take the class
    // lock, or the two could deadlock.
    std::lock_guard<std::mutex> windows_lock(g_windows_mutex);
    for (const auto& entry : Windows()) {
      if (entry.second->class_name == record->name) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
      }
    }
  }
  Classes().erase(record->name);
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR class_name, WNDCLASSEXW* window_class) {
  std::lock_guard<std::mutex> lock(g_classes_mutex);
  ClassRecord* record = FindClass(class_name);
  if (!record || !window_class) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *window_class = record->info;
  return record->atom;
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
  auto record = std::make_shared<WindowRecord>();
  {
    // Only copies leave this scope, since the class pointer is valid only under the lock; the
    // creation messages later run with it released.
    std::lock_guard<std::mutex> lock(g_classes_mutex);
    ClassRecord* window_class = FindClass(class_name);
    if (!window_class) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return nullptr;
    }
    record->class_name = window_class->name;
    record->proc = window_class->info.lpfnWndProc;
  }
  if (parent != nullptr && parent != HWND_MESSAGE && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  MessageQueue& queue = CurrentQueue();
  record->instance = instance;
  record->parent = parent;
  record->style = style;
  record->ex_style = ex_style;
  record->queue = t_queue.queue;
  record->tid = queue.tid();
  {
    std::lock_guard<std::mutex> lock(g_windows_mutex);
    record->hwnd = reinterpret_cast<HWND>(g_next_window);
    g_next_window += 0x10;
    // The handle goes into the table before any message is sent, as SendMessageW looks it up
    // there.
    Windows()[reinterpret_cast<std::uintptr_t>(record->hwnd)] = record;
  }
  HWND hwnd = record->hwnd;
  CREATESTRUCTW create{param,
                       instance,
                       menu,
                       parent,
                       height,
                       width,
                       y,
                       x,
                       static_cast<LONG>(style),
                       window_name,
                       record->class_name.c_str(),
                       ex_style};
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  RECT client{x, y, x + width, y + height};
  SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  // Creation can be refused twice: by 0 from WM_NCCREATE or by -1 from WM_CREATE. Either way
  // DestroyWindow takes the window out of the table before null is returned.
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  auto record = FindWindow(hwnd);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (record->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_WRONG_THREAD);
    return FALSE;
  }
  // A nested call from WM_DESTROY or WM_NCDESTROY ends here and reports success.
  if (record->destroying) return TRUE;
  record->destroying = true;
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(g_windows_mutex);
    for (const auto& entry : Windows())
      if (entry.second->parent == hwnd) children.push_back(entry.second->hwnd);
  }
  for (HWND child : children) DestroyWindow(child);
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  // Clears what the queue still holds for this handle so none of it is retrieved later. The
  // queue's lock is released before g_windows_mutex is taken.
  if (auto queue = record->queue.lock()) {
    std::lock_guard<std::mutex> lock(queue->mutex);
    auto& timers = queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
    auto& posted = queue->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                 posted.end());
    auto& input = queue->input;
    input.erase(
        std::remove_if(input.begin(), input.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
        input.end());
  }
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  Windows().erase(reinterpret_cast<std::uintptr_t>(hwnd));
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return FindWindow(hwnd) != nullptr; }

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_NCCREATE:
    case WM_NCACTIVATE:
      return TRUE;
    case WM_NCHITTEST:
      return HTCLIENT;
    default:
      return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == Windows().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WindowRecord& w = *it->second;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w.proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w.instance);
    case GWLP_ID:
      return w.control_id;
    case GWL_STYLE:
      return w.style;
    case GWL_EXSTYLE:
      return w.ex_style;
    case GWLP_USERDATA:
      return w.user_data;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

// Each index swaps one field under the lock and returns the old value. Failure returns 0 too, so a
// caller that must tell the two apart has to clear the last error beforehand.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> lock(g_windows_mutex);
  auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == Windows().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WindowRecord& w = *it->second;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w.proc);
      w.proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_ID:
      old = w.control_id;
      w.control_id = value;
      break;
    case GWL_STYLE:
      old = w.style;
      w.style = value;
      break;
    case GWL_EXSTYLE:
      old = w.ex_style;
      w.ex_style = value;
      break;
    case GWLP_USERDATA:
      old = w.user_data;
      w.user_data = value;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return old;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  auto record = FindWindow(hwnd);
  if (!record) return 0;
  if (process_id) *process_id = GetCurrentProcessId();
  return record->tid;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg{hwnd, message, wparam, lparam, 0, {0, 0}};
  FillTime(&msg);
  if (hwnd == nullptr) {
    CurrentQueue().Post(msg);
    return TRUE;
  }
  auto record = FindWindow(hwnd);
  // A window whose thread queue has gone fails like an unknown handle. Holding the shared pointer
  // keeps the queue alive until Post returns, even if its thread ends meanwhile.
  std::shared_ptr<MessageQueue> queue = record ? record->queue.lock() : nullptr;
  if (!queue) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  queue->Post(msg);
  return TRUE;
}

BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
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

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto record = FindWindow(hwnd);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Sending across threads is not part of this stand-in.
  assert(record->tid == GetCurrentThreadId());
  if (record->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_WRONG_THREAD);
    return 0;
  }
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(g_windows_mutex);
    proc = record->proc;
  }
  return proc(hwnd, message, wparam, lparam);
}

void PostQuitMessage(int exit_code) {
  MessageQueue& q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.quit = true;
    q.quit_code = exit_code;
  }
  q.Wake();
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  if (!msg) return FALSE;
  MessageQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  // Does not wait for a message; without PM_REMOVE the message stays and a timer keeps its due
  // time.
  return TakeMessage(q, msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0);
}

// Returns -1 for bad arguments, FALSE for WM_QUIT and TRUE otherwise, so a loop testing only for
// nonzero would run on after an error.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hwnd != nullptr && hwnd != kThreadMessagesOnly && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  MessageQueue& q = CurrentQueue();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (TakeMessage(q, msg, hwnd, filter_min, filter_max, true))
        return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    // The lock is dropped before waiting, as WaitForMessage takes it and other threads need it to
    // post.
    WaitForMessage(q, winshim::internal::kNoDeadline);
  }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure armed by SetTimer on this thread is ever called.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    // The timer may have been killed or given another procedure after its message was retrieved,
    // so the message alone is not enough.
    bool armed = false;
    MessageQueue& q = CurrentQueue();
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      for (const auto& t : q.timers)
        if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc) armed = true;
    }
    // Called without the lock, so the procedure can use SetTimer and KillTimer.
    if (armed) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  auto record = FindWindow(msg->hwnd);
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
  std::lock_guard<std::mutex> lock(q.mutex);
  UINT present = 0;
  if (!q.posted.empty() || q.quit) present |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  for (const auto& m : q.input) {
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST)
      present |= m.message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON;
    else
      present |= QS_KEY;
  }
  std::uint64_t now = winshim::internal::NowNs();
  for (const auto& t : q.timers)
    if (t.due_ns <= now) present |= QS_TIMER;
  // Sent messages never wait here: sending is same-thread only.
  present &= flags & ~QS_SENDMESSAGE;
  // Both halves carry the same bits, as no separate record of newly arrived messages is kept: a
  // due timer alone, with QS_TIMER asked for, gives 0x00100010.
  return (present << 16) | present;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE*, DWORD milliseconds, DWORD, DWORD) {
  if (count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  MessageQueue& q = CurrentQueue();
  q.last_wait_timeout.store(milliseconds);
  return WaitForMessage(q, winshim::internal::DeadlineAfter(milliseconds));
}

BOOL CallMsgFilterW(MSG*, int) { return FALSE; }

// Works on the calling thread's own queue, which is why no wake-up is sent: its owner is here, not
// asleep.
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
      // Shared by all threads, each under a different queue lock, hence atomic. The first id
      // handed out is 0x7FF1.
      static std::atomic<UINT_PTR> next_thread_timer{0x7FF0};
      id = ++next_thread_timer;
    }
  }
  std::uint64_t due = winshim::internal::NowNs() + static_cast<std::uint64_t>(clamped) * 1000000u;
  for (auto& t : q.timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.requested = elapse;
      t.elapse = clamped;
      t.proc = timer_proc;
      t.due_ns = due;
      return hwnd ? (id ? id : 1) : id;
    }
  }
  q.timers.push_back(Timer{hwnd, id, elapse, clamped, timer_proc, due, q.next_timer_order++});
  // Success must be nonzero, so id 0 on a window is reported as 1 although the timer is stored,
  // and killed, under 0.
  return hwnd ? (id ? id : 1) : id;
}

// Looks only in the caller's queue, so a timer of another thread is not found.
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

// Counts posted messages only; input, timers and a pending WM_QUIT are not included.
std::size_t CountPostedMessages(DWORD thread_id, UINT message) {
  auto queue = QueueOfThread(thread_id);
  if (!queue) return 0;
  std::lock_guard<std::mutex> lock(queue->mutex);
  return static_cast<std::size_t>(
      std::count_if(queue->posted.begin(), queue->posted.end(),
                    [message](const MSG& m) { return m.message == message; }));
}

std::vector<TimerState> ArmedTimers(DWORD thread_id) {
  std::vector<TimerState> result;
  auto queue = QueueOfThread(thread_id);
  if (!queue) return result;
  std::lock_guard<std::mutex> lock(queue->mutex);
  for (const auto& t : queue->timers)
    result.push_back(TimerState{t.hwnd, t.id, t.requested, t.elapse});
  return result;
}

DWORD LastMessageWaitTimeout(DWORD thread_id) {
  auto queue = QueueOfThread(thread_id);
  return queue ? queue->last_wait_timeout.load() : 0;
}

// True only around the poll in Block, so it can drop briefly between slices under a manual clock.
bool IsWaitingForMessages(DWORD thread_id) {
  auto queue = QueueOfThread(thread_id);
  return queue && queue->waiting.load();
}

}  // namespace test
}  // namespace winshim
