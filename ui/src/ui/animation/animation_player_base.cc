/*
 * Moves an integer from a start value to an end value by measured time. The play methods reach
 * Start, which takes a fresh time base, makes one step at once and hands the later ones to
 * TimerManager. Step adds the time since the last tick, asks the subclass for a value through
 * ComputeValue, and then reports it or ends the run.
 */
#include "ui/animation/animation_player_base.h"

#include <cstdlib>
#include <utility>

#include "ui/animation/timer_manager.h"
#include "winshim/windows.h"

namespace ui {

std::int64_t AnimationPlayerBase::Counter() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

void AnimationPlayerBase::ClearState() {
  start_value_ = 0;
  end_value_ = 0;
  total_time_ = -1;
  elapsed_ = 0;
  step_interval_ = 0;
  last_tick_ = 0;
  current_value_ = 0;
  reversed_ = false;
  playing_ = false;
  frequency_ = 0;
}

void AnimationPlayerBase::Restart() {
  CancelTimer();
  elapsed_ = 0;
  reversed_ = false;
  Start();
}

// Mirrors a run so that it goes back from where it stands. With 0 to 100 over 200 ms stopped at 50
// ms, a linear curve is at 25; swapped to 100 to 0 at 150 ms it is at 25 again. A last step that
// overran the total would give a negative time, hence the clamp.
void AnimationPlayerBase::Reverse() {
  std::swap(start_value_, end_value_);
  current_value_ = start_value_;
  elapsed_ = total_time_ - elapsed_;
  if (elapsed_ < 0) elapsed_ = 0;
}

void AnimationPlayerBase::PlayForward() {
  playing_ = true;
  CancelTimer();
  if (reversed_) Reverse();
  reversed_ = false;
  Start();
  first_run_ = false;
}

void AnimationPlayerBase::PlayBackward() {
  playing_ = true;
  CancelTimer();
  if (!reversed_) Reverse();
  // A player that never ran plays its whole range from the end value.
  if (first_run_) elapsed_ = 0;
  reversed_ = true;
  Start();
  first_run_ = false;
}

void AnimationPlayerBase::Start() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  frequency_ = frequency.QuadPart;
  last_tick_ = Counter();
  playing_ = true;
  // With no distance to cover the run ends without a value report, which also keeps the division
  // below from dividing by zero.
  if (end_value_ == start_value_) {
    if (complete_callback_) complete_callback_();
    CancelTimer();
    playing_ = false;
    return;
  }
  // One timer period per unit of change: 300 ms over 100 units gives 3 ms, while 200 ms over 500
  // units truncates to 0 and is raised to 1.
  step_interval_ = total_time_ / std::abs(end_value_ - start_value_);
  if (step_interval_ == 0) step_interval_ = 1;
  Step();
  // The step may have finished the run (or its callbacks may have restarted it).
  if (!playing_) return;
  TimerManager::Instance()->AddTimer(
      timer_flag_.GetWeakFlag(), [this] { Step(); }, static_cast<std::uint32_t>(step_interval_),
      -1);
}

void AnimationPlayerBase::Step() {
  // Real time is added, not a nominal step, so a late wake moves the value further instead of
  // slowing the run.
  elapsed_ +=
      static_cast<double>(Counter() - last_tick_) * 1000.0 / static_cast<double>(frequency_);
  last_tick_ = Counter();
  int value = ComputeValue();
  if (!value_callback_) {
    current_value_ = value;
    return;
  }
  // The comparison follows the direction of the run, and a value past the end counts as finished;
  // the exact end value is then reported.
  bool finished = (end_value_ > start_value_ && value >= end_value_) ||
                  (end_value_ < start_value_ && value <= end_value_);
  if (!finished) {
    if (value != current_value_) {
      current_value_ = value;
      value_callback_(value);
    }
    return;
  }
  // Copies: the callbacks may replace or destroy what they belong to.
  int end = end_value_;
  // The run is closed before the callbacks are called, so a run started from inside one of them is
  // not cancelled afterwards.
  CancelTimer();
  playing_ = false;
  current_value_ = end;
  ValueCallback report = value_callback_;
  CompleteCallback complete = complete_callback_;
  report(end);
  if (complete) complete();
}

}  // namespace ui
