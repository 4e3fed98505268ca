// Multimedia timers of the stand-in: one thread per live timer, sleeping on the shared clock to
// absolute due times, so the manual clock drives them in tests.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "clock.h"
#include "winshim/mmsystem.h"
#include "winshim/test.h"

namespace {

using winshim::internal::NowNs;

struct MultimediaTimer {
  UINT id = 0;
  UINT delay = 0;
  bool periodic = false;
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::uint64_t first_due_ns = 0;
  bool stop = false;
  std::thread thread;
};

std::mutex g_timers_mutex;
UINT g_next_id = 1;
std::map<UINT, std::shared_ptr<MultimediaTimer>>& Timers() {
  static auto* timers = new std::map<UINT, std::shared_ptr<MultimediaTimer>>();
  return *timers;
}

std::uint64_t DelayNs(UINT delay) { return static_cast<std::uint64_t>(delay) * 1000000u; }

// A late wake fires once and the next due time starts from the wake: missed periods are not
// caught up. The wake's time is read before the callback, so time that passes while it runs (a
// test's clock moved on by what the callback posted) cannot make the next period look missed.
void RunTimer(const std::shared_ptr<MultimediaTimer>& timer) {
  std::uint64_t due = timer->first_due_ns;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(timer->mutex);
      if (winshim::internal::WaitOnClock(lock, timer->wake, due, [&] { return timer->stop; }))
        return;
    }
    const std::uint64_t woke = NowNs();
    timer->callback(timer->id, 0, timer->user, 0, 0);
    if (!timer->periodic) {
      std::unique_lock<std::mutex> lock(timer->mutex);
      timer->wake.wait(lock, [&] { return timer->stop; });
      return;
    }
    due += DelayNs(timer->delay);
    if (due <= woke) due = woke + DelayNs(timer->delay);
  }
}

}  // namespace

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT event) {
  if (delay == 0 || callback == nullptr) return 0;
  auto timer = std::make_shared<MultimediaTimer>();
  timer->delay = delay;
  timer->periodic = (event & TIME_PERIODIC) != 0;
  timer->callback = callback;
  timer->user = user;
  timer->first_due_ns = NowNs() + DelayNs(delay);
  std::lock_guard<std::mutex> lock(g_timers_mutex);
  timer->id = g_next_id++;
  if (g_next_id == 0) g_next_id = 1;
  timer->thread = std::thread(RunTimer, timer);
  Timers()[timer->id] = timer;
  return timer->id;
}

MMRESULT timeKillEvent(UINT timer_id) {
  std::shared_ptr<MultimediaTimer> timer;
  {
    std::lock_guard<std::mutex> lock(g_timers_mutex);
    auto it = Timers().find(timer_id);
    if (it == Timers().end()) return TIMERR_NOCANDO;
    timer = it->second;
    Timers().erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(timer->mutex);
    timer->stop = true;
  }
  timer->wake.notify_all();
  if (timer->thread.get_id() == std::this_thread::get_id())
    timer->thread.detach();
  else
    timer->thread.join();
  return TIMERR_NOERROR;
}

namespace winshim {
namespace test {

std::vector<UINT> MultimediaTimerDelays() {
  std::vector<UINT> delays;
  std::lock_guard<std::mutex> lock(g_timers_mutex);
  for (const auto& entry : Timers()) delays.push_back(entry.second->delay);
  return delays;
}

}  // namespace test
}  // namespace winshim
