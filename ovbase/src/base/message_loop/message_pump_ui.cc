#include "base/message_loop/message_pump_ui.h"

#include "base/logging.h"
#include "base/message_loop/message_pump_default.h"
#include "base/metrics/histogram.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/scoped_trace_event.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/trace_log.h"

namespace base {

namespace {

// The values of "Chrome.MessageLoopProblem".
enum MessageLoopProblem {
  kMessagePostError = 0,
  kCompletionPostError = 1,
  kSetTimerError = 2,
};

constexpr int kMsgFilterCode = 0x5001;
constexpr UINT kAllInput = 0x1CFF;  // QS_ALLINPUT as the pump waits for it

// The high word of a queue status: the kinds of message now in the queue.
DWORD QueuedKinds(DWORD queue_status) { return (queue_status >> 16) & 0xFFFF; }

}  // namespace

MessagePumpForUI::MessagePumpForUI()
    : class_name_(StringPrintf(u"Chrome_MessagePumpWindow_%p", static_cast<const void*>(this))) {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &MessagePumpForUI::WndProcThunk;
  // The module holding the window procedure: this stand-in has one module for the process.
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name_.c_str();
  atom_ = RegisterClassExW(&window_class);
  CHECK(atom_ != 0);
  message_hwnd_ = CreateWindowExW(0, class_name_.c_str(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, window_class.hInstance, nullptr);
  CHECK(message_hwnd_ != nullptr);
}

MessagePumpForUI::~MessagePumpForUI() {
  DestroyWindow(message_hwnd_);
  UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
}

void MessagePumpForUI::ScheduleWork() {
  if (have_work_.exchange(1)) return;  // a wake-up is already in flight
  if (PostMessageW(message_hwnd_, kMsgHaveWork, reinterpret_cast<WPARAM>(this), 0)) return;
  // The next ScheduleWork tries again.
  have_work_.store(0);
  RecordProblem(kMessagePostError);
}

void MessagePumpForUI::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
  RescheduleTimer();
}

void MessagePumpForUI::RescheduleTimer() {
  if (delayed_work_time_.is_null()) return;
  int delay_ms = GetCurrentDelay(delayed_work_time_, TimeTicks::Now());
  if (delay_ms == 0) {
    ScheduleWork();
    return;
  }
  if (delay_ms < static_cast<int>(USER_TIMER_MINIMUM)) delay_ms = USER_TIMER_MINIMUM;
  if (!SetTimer(message_hwnd_, reinterpret_cast<UINT_PTR>(this), static_cast<UINT>(delay_ms),
                nullptr)) {
    RecordProblem(kSetTimerError);
  }
}

void MessagePumpForUI::RecordProblem(int problem) {
  static HistogramBase* const problems =
      LinearHistogram::GetOrCreate("Chrome.MessageLoopProblem", 1, 3, 4, 1);
  if (problems) problems->Add(problem);
}

LRESULT MessagePumpForUI::WndProcThunk(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgHaveWork) {
    reinterpret_cast<MessagePumpForUI*>(wparam)->HandleWorkMessage();
  } else if (message == WM_TIMER) {
    reinterpret_cast<MessagePumpForUI*>(wparam)->HandleTimerMessage();
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void MessagePumpForUI::DoRunLoop() {
  for (;;) {
    bool more_work_is_plausible = ProcessNextWindowsMessage();
    if (state_->should_quit) break;
    more_work_is_plausible |= state_->delegate->DoWork();
    if (state_->should_quit) break;
    more_work_is_plausible |= state_->delegate->DoDelayedWork(&delayed_work_time_);
    // Delayed work may have been run early: the timer has nothing left to stand for.
    if (more_work_is_plausible && delayed_work_time_.is_null()) {
      KillTimer(message_hwnd_, reinterpret_cast<UINT_PTR>(this));
    }
    if (state_->should_quit) break;
    if (more_work_is_plausible) continue;
    more_work_is_plausible = state_->delegate->DoIdleWork();
    if (state_->should_quit) break;
    if (more_work_is_plausible) continue;
    WaitForWork();
  }
}

void MessagePumpForUI::WaitForWork() {
  int delay = GetCurrentDelay(delayed_work_time_, TimeTicks::Now());
  DWORD timeout = delay < 0 ? INFINITE : static_cast<DWORD>(delay);
  DWORD result = MsgWaitForMultipleObjectsEx(0, nullptr, timeout, kAllInput, MWMO_INPUTAVAILABLE);
  if (result != WAIT_OBJECT_0) return;
  // Mouse input of another thread's child window would make the wait return at once forever:
  // let WaitMessage mark it seen.
  MSG msg = {};
  DWORD queue_status = GetQueueStatus(QS_MOUSE);
  if ((QueuedKinds(queue_status) & QS_MOUSE) &&
      !PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) {
    WaitMessage();
  }
}

void MessagePumpForUI::HandleWorkMessage() {
  // A system modal loop dispatches our message while no run is active: let the next post through.
  if (state_ == nullptr) {
    have_work_.store(0);
    return;
  }
  ProcessPumpReplacementMessage();
  if (state_->delegate->DoWork()) ScheduleWork();
  state_->delegate->DoDelayedWork(&delayed_work_time_);
  RescheduleTimer();
}

void MessagePumpForUI::HandleTimerMessage() {
  KillTimer(message_hwnd_, reinterpret_cast<UINT_PTR>(this));
  if (state_ == nullptr) return;
  state_->delegate->DoDelayedWork(&delayed_work_time_);
  RescheduleTimer();
}

bool MessagePumpForUI::ProcessNextWindowsMessage() {
  // Sent messages are delivered by the peek itself.
  bool sent_messages_in_queue = (QueuedKinds(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0;
  MSG msg;
  if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return ProcessMessageHelper(msg);
  return sent_messages_in_queue;
}

bool MessagePumpForUI::ProcessMessageHelper(const MSG& msg) {
  static const unsigned char* category = trace_event::TraceLog::GetCategoryGroupEnabled("base");
  static const char* const kNames[1] = {"message"};
  static const unsigned char kTypes[1] = {trace_event::kTraceValueTypeUint};
  const uint64_t values[1] = {msg.message};
  trace_event::ScopedTraceEvent trace(category, "MessagePumpForUI::ProcessMessageHelper", 0, 1,
                                      kNames, kTypes, values, 0);
  if (msg.message == WM_QUIT) {
    // An outer loop sees the quit message again.
    state_->should_quit = true;
    PostQuitMessage(static_cast<int>(msg.wParam));
    return false;
  }
  if (msg.message == kMsgHaveWork && msg.hwnd == message_hwnd_) {
    return ProcessPumpReplacementMessage();
  }
  MSG copy = msg;
  if (CallMsgFilterW(&copy, kMsgFilterCode)) return true;
  TranslateMessage(&copy);
  DispatchMessageW(&copy);
  return true;
}

bool MessagePumpForUI::ProcessPumpReplacementMessage() {
  // The have-work message must not starve the others: handle one other message in its place.
  MSG msg;
  bool have_message = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
  have_work_.store(0);
  if (!have_message) return false;
  // That message may enter a nested system loop: make sure of another turn.
  ScheduleWork();
  return ProcessMessageHelper(msg);
}

}  // namespace base
