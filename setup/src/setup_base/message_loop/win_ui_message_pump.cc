/*
 * Alternates the thread's window messages with the delegate's tasks. WorkLoop takes one message,
 * then posted, delayed and idle work, and sleeps in WaitForWork when a pass found nothing. Posted
 * tasks and due times also show up in the message queue, as a have-work message and a timer, so
 * that a foreign modal loop that dispatches messages still reaches them through WndProcThunk.
 * state_ names the current run; the two handlers reached that way check it for null before they
 * use the delegate.
 */
#include "setup_base/message_loop/win_ui_message_pump.h"

#include <algorithm>

namespace obase {
inline namespace vokinst {
namespace {

constexpr WCHAR kWndClass[] = u"OrvaleMessagePumpWindow";

}  // namespace

WinUIMessagePump::WinUIMessagePump() { InitMessageWnd(); }

WinUIMessagePump::~WinUIMessagePump() {
  // The window goes first: a class cannot be unregistered while a window of it exists.
  DestroyWindow(message_hwnd_);
  UnregisterClassW(kWndClass, GetModuleHandleW(nullptr));
}

void WinUIMessagePump::InitMessageWnd() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &WinUIMessagePump::WndProcThunk;
  wc.hInstance = instance;
  wc.lpszClassName = kWndClass;
  RegisterClassExW(&wc);  // Already registered by another UI loop: fine.
  message_hwnd_ = CreateWindowExW(0, kWndClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
}

LRESULT WinUIMessagePump::WndProcThunk(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kMsgHaveWork:
      // wparam is the pump in both cases: ScheduleWork posts it, and the timer uses the pump's
      // address as its id.
      reinterpret_cast<WinUIMessagePump*>(wparam)->HandleWorkMessage();
      break;
    case WM_TIMER:
      reinterpret_cast<WinUIMessagePump*>(wparam)->HandleTimerMessage();
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void WinUIMessagePump::ScheduleWork() {
  if (have_work_.exchange(1)) return;  // A wake-up is already queued.
  PostMessageW(message_hwnd_, kMsgHaveWork, reinterpret_cast<WPARAM>(this), 0);
}

void WinUIMessagePump::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
  std::int64_t delay = DelayUntil(delayed_work_time_);
  UINT elapse;
  // A null or past due time also ends up here: -1, 0 and 3 ms all become the 10 ms minimum.
  if (delay < static_cast<std::int64_t>(USER_TIMER_MINIMUM))
    elapse = USER_TIMER_MINIMUM;
  else if (delay > 0xFFFFFFFE)
    elapse = 0xFFFFFFFE;
  else
    elapse = static_cast<UINT>(delay);
  // Reusing the id replaces a running timer instead of adding a second one.
  SetTimer(message_hwnd_, reinterpret_cast<UINT_PTR>(this), elapse, nullptr);
}

void WinUIMessagePump::AddUIObserver(UIObserver* observer) { observers_.push_back(observer); }

void WinUIMessagePump::RemoveUIObserver(UIObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void WinUIMessagePump::WillProcessMessage(const MSG& message) {
  for (UIObserver* observer : std::vector<UIObserver*>(observers_))
    observer->WillProcessMessage(message);
}

void WinUIMessagePump::DidProcessMessage(const MSG& message) {
  for (UIObserver* observer : std::vector<UIObserver*>(observers_))
    observer->DidProcessMessage(message);
}

void WinUIMessagePump::HandleWorkMessage() {
  if (!state_) {
    // A system modal loop is pumping: tasks wait until a run of ours resumes.
    have_work_.exchange(0);
    return;
  }
  ProcessPumpReplacementMessage();
  // A foreign loop does not come back to WorkLoop between tasks, so further work needs another
  // message.
  if (state_->delegate->RunWork()) ScheduleWork();
}

void WinUIMessagePump::HandleTimerMessage() {
  // Window timers repeat until killed; a remaining due time sets a new one below.
  KillTimer(message_hwnd_, reinterpret_cast<UINT_PTR>(this));
  if (!state_) return;
  state_->delegate->RunDelayedWork(&delayed_work_time_);
  if (!delayed_work_time_.is_null()) ScheduleDelayedWork(delayed_work_time_);
}

void WinUIMessagePump::WorkLoop() {
  for (;;) {
    bool more_work_is_plausible = ProcessNextWindowsMessage();
    if (state_->should_quit) break;
    more_work_is_plausible |= state_->delegate->RunWork();
    if (state_->should_quit) break;
    more_work_is_plausible |= state_->delegate->RunDelayedWork(&delayed_work_time_);
    if (more_work_is_plausible && delayed_work_time_.is_null())
      KillTimer(message_hwnd_, reinterpret_cast<UINT_PTR>(this));
    if (state_->should_quit) break;
    if (more_work_is_plausible) continue;
    more_work_is_plausible = state_->delegate->RunIdleWork();
    if (state_->should_quit) break;
    if (more_work_is_plausible) continue;
    WaitForWork();
  }
}

void WinUIMessagePump::WaitForWork() {
  DWORD result =
      MsgWaitForMultipleObjectsEx(0, nullptr, WaitTimeout(), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  // After a time-out WorkLoop gets control back and can run the delayed task.
  if (result != WAIT_OBJECT_0) return;
  // Mouse input flagged by another thread's attached input but not in our queue would make
  // the wait return at once forever: wait for a real message instead.
  DWORD status = GetQueueStatus(QS_MOUSE);
  MSG msg;
  if (((status >> 16) & QS_MOUSE) &&
      !PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE))
    WaitMessage();
}

bool WinUIMessagePump::ProcessNextWindowsMessage() {
  // Read before PeekMessageW, which delivers sent messages itself and may then return nothing;
  // reporting them as work gives the loop another pass before it sleeps.
  bool sent_messages_in_queue = ((GetQueueStatus(QS_SENDMESSAGE) >> 16) & QS_SENDMESSAGE) != 0;
  MSG msg;
  if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return ProcessMessageHelper(msg);
  return sent_messages_in_queue;
}

bool WinUIMessagePump::ProcessMessageHelper(const MSG& message) {
  if (message.message == WM_QUIT) {
    // Repost it so that an enclosing run, or the system's loop, sees it too.
    state_->should_quit = true;
    PostQuitMessage(static_cast<int>(message.wParam));
    return false;
  }
  if (message.message == kMsgHaveWork && message.hwnd == message_hwnd_)
    return ProcessPumpReplacementMessage();
  // The filter call takes a writable MSG, so hooks get a copy and the original is what is
  // dispatched.
  MSG copy = message;
  if (CallMsgFilterW(&copy, kMessageFilterCode)) return true;
  WillProcessMessage(message);
  if (state_->dispatcher) {
    if (!state_->dispatcher->Dispatch(message)) state_->should_quit = true;
  } else {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DidProcessMessage(message);
  return true;
}

bool WinUIMessagePump::ProcessPumpReplacementMessage() {
  // One other message for every have-work message, so that a stream of tasks cannot starve input
  // and painting.
  MSG msg;
  bool have_message = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
  // The have-work message is already out of the queue, so the flag must drop first; otherwise
  // ScheduleWork below would post nothing.
  have_work_.exchange(0);
  if (!have_message) return false;
  // Scheduled before the dispatch, since the message may open a modal loop that needs a have-work
  // message to run tasks.
  ScheduleWork();
  return ProcessMessageHelper(msg);
}

}  // namespace vokinst
}  // namespace obase
