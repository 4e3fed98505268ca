/*
 * Runs callbacks at their due times on one thread. AddTimer queues an entry and makes sure the
 * multimedia timer runs fast; each tick of that timer only posts a message, and WindowProc answers
 * it with FirePendingTimers, which runs what is due, queues the repeating entries again and picks
 * the next timer rate. The heap has no lock, so AddTimer belongs on the same thread as the
 * callbacks.
 */
#include "ui/animation/timer_manager.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "winshim/mmsystem.h"

namespace ui {
namespace {

constexpr UINT kFastDelayMs = 16;
constexpr UINT kResolutionMs = 1;

// The heap keeps the smallest due tick on top.
bool DueLater(const TimerEntry& a, const TimerEntry& b) { return a.due > b.due; }

// Read by the multimedia timer's thread, which must not reach into the instance.
std::atomic<HWND> g_manager_window{nullptr};

}  // namespace

TimerManager* TimerManager::Instance() {
  static TimerManager instance;
  return &instance;
}

// The window belongs to the thread that gets here first, and posted messages are delivered there,
// so that thread must run a message loop for the callbacks to fire.
TimerManager::TimerManager() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  frequency_ = frequency.QuadPart;
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &TimerManager::WindowProc;
  window_class.hInstance = module;
  window_class.lpszClassName = u"UI_ANIMATION_TIMERMANAGER_H_";
  RegisterClassExW(&window_class);
  g_manager_window = CreateWindowExW(0, u"UI_ANIMATION_TIMERMANAGER_H_", u"", 0, 0, 0, 0, 0,
                                     HWND_MESSAGE, nullptr, module, nullptr);
}

TimerManager::~TimerManager() { StopSystemTimer(); }

bool TimerManager::AddTimer(const std::weak_ptr<obase::WeakFlag>& owner_flag,
                            const obase::StdClosure& callback, std::uint32_t elapse,
                            int repetitions) {
  elapse = std::max<std::uint32_t>(elapse, 1);
  TimerEntry entry;
  entry.callback = callback;
  // Multiplying before dividing keeps the precision: at 10,000,000 ticks a second, 16 ms becomes
  // 160,000 ticks.
  entry.period = frequency_ * static_cast<std::int64_t>(elapse) / 1000;
  entry.due = PerformanceCounter() + entry.period;
  entry.owner_flag = owner_flag;
  entry.repetitions = repetitions;
  PushEntry(std::move(entry));
  // A slow timer is replaced because the new entry may be due before its next wake; a fast one is
  // left running. The id is tested as well, since fast_rate_ can be true while no timer exists.
  if (timer_id_ == 0 || !fast_rate_) RestartSystemTimer(kFastDelayMs);
  fast_rate_ = true;
  return true;
}

void TimerManager::FirePendingTimers() {
  // Read once for the whole pass: an entry queued again, or added by a callback, is due after this
  // moment, so the loop ends.
  const std::int64_t now = PerformanceCounter();
  while (!heap_.empty()) {
    if (heap_.front().due - now > 0) break;
    // The entry leaves the heap before its callback runs, because the callback may call AddTimer
    // and rearrange the heap.
    TimerEntry entry = PopEntry();
    // A cancelled entry stays queued until its due time and is dropped here without running.
    if (entry.owner_flag.expired()) continue;
    entry.callback();
    bool repeats = false;
    // A count of 3 goes to 2, 1 and 0 and so gives three runs; a count of 0 still gives one.
    if (entry.repetitions > 0)
      repeats = --entry.repetitions > 0;
    else if (entry.repetitions == -1)
      repeats = true;
    if (!repeats) continue;
    // Counted from this pass, not from the old due tick, so periods missed during a stall are not
    // made up in a burst.
    entry.due = now + entry.period;
    PushEntry(std::move(entry));
  }
  if (heap_.empty()) {
    StopSystemTimer();
    return;
  }
  const std::int64_t diff = heap_.front().due - now;
  // With nothing due for a second or more, one long delay replaces the fast ticks: 1.5 s gives
  // 1502 ms. The extra 2 ms cover the truncation, so the wake does not come just before the entry
  // is due.
  if (diff >= frequency_) {
    RestartSystemTimer(static_cast<UINT>(static_cast<double>(diff) * 1000.0 / frequency_ + 2.0));
    fast_rate_ = false;
  } else if (!fast_rate_) {
    RestartSystemTimer(kFastDelayMs);
    fast_rate_ = true;
  }
}

LRESULT TimerManager::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTimerWakeMessage) {
    Instance()->FirePendingTimers();
    return 1;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Runs on the multimedia timer's thread, so it posts a message instead of touching the heap.
void TimerManager::OnMultimediaTimer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  PostMessageW(g_manager_window.load(), kTimerWakeMessage, 0, 0);
}

std::int64_t TimerManager::PerformanceCounter() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

void TimerManager::PushEntry(TimerEntry entry) {
  heap_.push_back(std::move(entry));
  std::push_heap(heap_.begin(), heap_.end(), &DueLater);
}

// pop_heap moves the earliest entry to the back, where it can be taken off. The heap must not be
// empty.
TimerEntry TimerManager::PopEntry() {
  std::pop_heap(heap_.begin(), heap_.end(), &DueLater);
  TimerEntry entry = std::move(heap_.back());
  heap_.pop_back();
  return entry;
}

void TimerManager::RestartSystemTimer(UINT delay) {
  timeKillEvent(timer_id_);
  timer_id_ =
      timeSetEvent(delay, kResolutionMs, &TimerManager::OnMultimediaTimer, 0, TIME_PERIODIC);
}

void TimerManager::StopSystemTimer() {
  timeKillEvent(timer_id_);
  // AddTimer takes a zero id to mean that no timer is running.
  timer_id_ = 0;
}

}  // namespace ui
