// The UI library's one scheduler of repeating callbacks. Entries wait in a min-heap of
// performance-counter due ticks; one multimedia timer wakes a message-only window on the UI
// thread, running every 16 ms while anything is due within a second, once for the next entry
// otherwise, and not at all while the heap is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "setup_base/callback/callback.h"
#include "setup_base/callback/support_weak_callback.h"
#include "winshim/windows.h"

namespace ui {

// Posted by the multimedia timer to the manager's window.
constexpr UINT kTimerWakeMessage = 11023;

struct TimerEntry {
  obase::StdClosure callback;
  std::int64_t period = 0;  // performance-counter ticks
  std::int64_t due = 0;     // performance-counter value
  std::weak_ptr<obase::WeakFlag> owner_flag;
  std::int32_t repetitions = 0;  // runs still to come; -1 = forever
};

class TimerManager {
 public:
  // Made on first use, on the thread that is to run the callbacks (the UI thread).
  static TimerManager* Instance();

  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  // The entry lives while `owner_flag` does; dropping the flag is the only way to cancel it.
  // An elapse of 0 counts as 1 ms: a period of 0 would fall due again within its own pass.
  // Always true.
  bool AddTimer(const std::weak_ptr<obase::WeakFlag>& owner_flag, const obase::StdClosure& callback,
                std::uint32_t elapse, int repetitions);

  // Runs every entry due now, once each, and re-arms or stops the multimedia timer.
  void FirePendingTimers();

 private:
  TimerManager();
  // Stops (joins) the multimedia timer before the entries and their closures go, so no wake is
  // posted into a process that is tearing down.
  ~TimerManager();

  static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static void OnMultimediaTimer(UINT timer_id, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                                DWORD_PTR reserved2);

  static std::int64_t PerformanceCounter();
  void PushEntry(TimerEntry entry);
  TimerEntry PopEntry();
  // Kills the running multimedia timer (also when the id is 0) and starts a periodic one.
  void RestartSystemTimer(UINT delay);
  void StopSystemTimer();

  std::vector<TimerEntry> heap_;
  std::int64_t frequency_ = 0;
  bool fast_rate_ = true;
  UINT timer_id_ = 0;
};

}  // namespace ui
