// A value animator: drives an integer from a start value to an end value over a total time,
// reporting each new value. Time is measured on the performance counter and steps come from the
// timer manager, so the pace does not depend on how often it is stepped. Playing forward and
// backward mirror the elapsed time, so an interrupted run continues from where it stands.
#pragma once

#include <cstdint>
#include <functional>

#include "setup_base/callback/support_weak_callback.h"

namespace ui {

class AnimationPlayerBase {
 public:
  using ValueCallback = std::function<void(int)>;
  using CompleteCallback = std::function<void()>;

  AnimationPlayerBase() = default;
  AnimationPlayerBase(const AnimationPlayerBase&) = delete;
  AnimationPlayerBase& operator=(const AnimationPlayerBase&) = delete;
  // Releases the timer flag: a pending step is dropped.
  virtual ~AnimationPlayerBase() = default;

  virtual void ClearState();
  // From elapsed 0, not reversed.
  virtual void Restart();
  virtual void PlayForward();
  virtual void PlayBackward();
  virtual void Start();
  virtual int ComputeValue() = 0;

  // The timer callback: advances the elapsed time and reports the value.
  void Step();
  // Stops a run where it stands: the pending step is dropped.
  void Cancel() {
    CancelTimer();
    playing_ = false;
  }

  void SetStartValue(int value) { start_value_ = value; }
  int GetStartValue() const { return start_value_; }
  void SetEndValue(int value) { end_value_ = value; }
  int GetEndValue() const { return end_value_; }
  // Milliseconds; -1 lets a curve derive it.
  void SetTotalMillSeconds(int total) { total_time_ = total; }
  int GetTotalMillSeconds() const { return total_time_; }
  double GetElapsedMillSeconds() const { return elapsed_; }
  int GetCurrentValue() const { return current_value_; }
  bool IsPlaying() const { return playing_; }
  bool IsReversed() const { return reversed_; }
  bool IsFirstRun() const { return first_run_; }
  void SetCallback(const ValueCallback& callback) { value_callback_ = callback; }
  void SetCompleteCallback(const CompleteCallback& callback) { complete_callback_ = callback; }

 protected:
  // Drops the pending timer entry of this player.
  void CancelTimer() { timer_flag_.Cancel(); }

  ValueCallback value_callback_;
  CompleteCallback complete_callback_;
  int start_value_ = 0;
  int end_value_ = 0;
  int total_time_ = -1;
  double elapsed_ = 0;
  std::int64_t last_tick_ = 0;
  int current_value_ = 0;
  int step_interval_ = 0;
  bool reversed_ = false;
  bool playing_ = false;
  std::int64_t frequency_ = 0;
  bool first_run_ = true;
  obase::WeakCallbackFlag timer_flag_;

 private:
  // Swaps start and end and mirrors the elapsed time.
  void Reverse();
  static std::int64_t Counter();
};

}  // namespace ui
