// What the message files of the stand-in share: a thread's message queue with its timers, the
// window table and the class lookup. Locks are taken classes first, then windows, then a queue.
// It is also the one header of the message core the window system (drawing/) includes: its
// hooks, the window records and queues it feeds, and the shared clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clock.h"
#include "winshim/windows.h"

namespace winshim {
namespace internal {

struct WindowFrame;

// An input message with the text its key produces (for TranslateMessage).
struct InputMessage {
  MSG msg;
  std::u16string text;
};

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
  // Blocks until the eventfd or `extra_fd` (when not -1) is readable or `timeout_ms` passes (-1:
  // no limit).
  void Block(int timeout_ms, int extra_fd = -1);

  std::mutex mutex;
  std::deque<MSG> posted;
  bool quit = false;
  int quit_code = 0;
  std::deque<InputMessage> input;
  // Windows with a non-empty update region, in the order they became dirty.
  std::vector<HWND> paint_pending;
  // The key message retrieval removed last and its text, for TranslateMessage.
  MSG last_key{};
  std::u16string last_key_text;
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

// The registered name, procedure and style of a class given by name or atom; false when there is
// none.
bool LookUpWindowClass(LPCWSTR class_name, std::u16string* name, WNDPROC* proc,
                       UINT* style = nullptr);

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
  UINT class_style = 0;
  std::map<std::u16string, HANDLE> props;  // guarded by the window table's lock
  // Geometry, front buffer and backend window; null for message-only windows.
  std::shared_ptr<WindowFrame> frame;
};

// Null when `hwnd` is not a live window.
std::shared_ptr<WindowRecord> FindWindow(HWND hwnd);
bool AnyWindowOfClass(const std::u16string& class_name);
// The thread's live windows that have a frame, oldest first.
std::vector<std::shared_ptr<WindowRecord>> FramedWindowsOfThread(DWORD tid);
// Drops a thread's windows without sending them anything: the thread has ended.
void ForgetThreadWindows(DWORD tid);

// What the window system (the drawing part of the stand-in) adds to the message core: frames for
// windows that are not message-only, its input read before each retrieval, and the default
// handling that draws or follows the pointer. Absent while only the message part is linked: every
// window is message-only then.
struct WindowSystemHooks {
  // Before each retrieval: translates pending input, posts due hover messages.
  void (*poll)();
  // When the next timed input message falls due; kNoDeadline when none.
  std::uint64_t (*next_deadline)();
  // The fd a message wait also watches; -1 when none.
  int (*wait_fd)();
  // Whether the window system of the calling thread's windows went away.
  bool (*lost)();
  // `title`: the window name it is created with (may be null).
  void (*attach_frame)(WindowRecord& window, int x, int y, int width, int height,
                       const char16_t* title);
  // Also forgets the window in focus, capture and tracking state.
  void (*detach_frame)(WindowRecord& window);
  // Registers a built-in class on first use; false for names that are not built in.
  bool (*register_system_class)(const std::u16string& name);
  DWORD (*system_class_ex_style)(const std::u16string& name);
  // True when it handled the message, with the result in *result.
  bool (*default_window_proc)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                              LRESULT* result);
  void (*show)(HWND hwnd);
};
void InstallWindowSystemHooks(const WindowSystemHooks* hooks);
// Null while no window system is linked in.
const WindowSystemHooks* WindowSystem();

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
