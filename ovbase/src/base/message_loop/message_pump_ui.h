#pragma once

#include "base/message_loop/message_pump_win.h"
#include "base/strings/string16.h"
#include "winshim/windows.h"

namespace base {

// The pump of user-interface loops: it sleeps in the thread's window-message wait, so window
// messages are dispatched between tasks. A posted message to its own message-only window wakes
// it, and a window timer stands for the next delayed task.
class MessagePumpForUI : public MessagePumpWin {
 public:
  // The message that wakes the pump; its first parameter is the pump.
  static constexpr UINT kMsgHaveWork = WM_USER + 1;

  MessagePumpForUI();
  ~MessagePumpForUI() override;

  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  HWND message_window() const { return message_hwnd_; }

 private:
  static LRESULT WndProcThunk(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  void DoRunLoop() override;
  void WaitForWork();
  void HandleWorkMessage();
  void HandleTimerMessage();
  void RescheduleTimer();
  bool ProcessNextWindowsMessage();
  bool ProcessMessageHelper(const MSG& msg);
  bool ProcessPumpReplacementMessage();
  // Records a failure in "Chrome.MessageLoopProblem".
  static void RecordProblem(int problem);

  string16 class_name_;
  ATOM atom_ = 0;
  HWND message_hwnd_ = nullptr;
};

}  // namespace base
