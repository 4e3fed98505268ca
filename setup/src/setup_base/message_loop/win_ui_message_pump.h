// The pump of the UI loop: window messages of the thread, with posted tasks woken by a have-work
// message to a hidden message-only window and delayed tasks by a timer on it.
#pragma once

#include <vector>

#include "setup_base/message_loop/win_message_pump.h"

namespace obase {
inline namespace vokinst {

class WinUIMessagePump : public WinMessagePump {
 public:
  class UIObserver {
   public:
    virtual ~UIObserver() = default;
    virtual void WillProcessMessage(const MSG& message) = 0;
    virtual void DidProcessMessage(const MSG& message) = 0;
  };

  static constexpr UINT kMsgHaveWork = WM_USER + 1;
  static constexpr int kMessageFilterCode = 0x5001;

  WinUIMessagePump();
  ~WinUIMessagePump() override;

  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  void AddUIObserver(UIObserver* observer);
  void RemoveUIObserver(UIObserver* observer);

  HWND message_hwnd() const { return message_hwnd_; }

 protected:
  void WorkLoop() override;

  virtual void WillProcessMessage(const MSG& message);
  virtual void DidProcessMessage(const MSG& message);

 private:
  static LRESULT WndProcThunk(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void InitMessageWnd();
  void HandleWorkMessage();
  void HandleTimerMessage();
  void WaitForWork();
  bool ProcessNextWindowsMessage();
  bool ProcessMessageHelper(const MSG& message);
  bool ProcessPumpReplacementMessage();

  HWND message_hwnd_ = nullptr;
  std::vector<UIObserver*> observers_;
};

}  // namespace vokinst
}  // namespace obase
