/*
 * Turns elapsed time into a value between a start and an end. Start runs PrepareCurve first, which
 * leaves the coefficients, phase times and joint speeds in the fields that ComputeValue then
 * reads. A total_time_ of -1 asks for a derived time, which is stored over the -1, so PrepareCurve
 * takes it as fixed if it runs again.
 */
#include "ui/animation/animation_player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui {

void AnimationPlayer::ClearState() {
  AnimationPlayerBase::ClearState();
  accel_ratio_ = 0;
  decel_ratio_ = 0;
  accel_time_ = 0;
  linear_time_ = 0;
  decel_time_ = 0;
  linear_speed_ = 0;
  acceleration_ = 0;
  deceleration_ = 0;
  decel_start_speed_ = 0;
  max_total_time_ = kDefaultMaxTotalMillSeconds;
}

void AnimationPlayer::Start() {
  PrepareCurve();
  AnimationPlayerBase::Start();
}

int AnimationPlayer::ComputeValue() {
  double t = elapsed_;
  // Gives the exact end, which the truncated distance below could miss.
  if (t >= total_time_) return end_value_;
  double dist;
  if (t <= accel_time_) {
    // The coefficient is half the physical acceleration, so the speed at t is 2 * acceleration_ *
    // t. Span 100, total 1000 and both ratios 0.5 give 0.0002, which is 50 at t = 500.
    dist = acceleration_ * t * t;
  } else if (t <= accel_time_ + linear_time_) {
    dist = (t - accel_time_) * linear_speed_ + acceleration_ * accel_time_ * accel_time_;
  } else {
    double r = t - accel_time_ - linear_time_;
    dist = acceleration_ * accel_time_ * accel_time_ + linear_speed_ * linear_time_ +
           deceleration_ * r * r + decel_start_speed_ * r;
  }
  int whole = static_cast<int>(dist);
  return end_value_ > start_value_ ? start_value_ + whole : start_value_ - whole;
}

void AnimationPlayer::PrepareCurve() {
  const double span = std::abs(static_cast<double>(end_value_) - start_value_);
  const double a = accel_ratio_;
  const double d = decel_ratio_;
  for (;;) {
    if (a == 0 && d == 0) {
      if (total_time_ == -1) {
        total_time_ = linear_speed_ > 0 ? static_cast<int>(span / linear_speed_) : 0;
      } else {
        linear_speed_ = total_time_ > 0 ? span / total_time_ : 0;
      }
      linear_time_ = total_time_;
      return;
    }
    const double total = total_time_;
    if (total_time_ != -1) {
      // The distance, over coefficient * total * total, is a * a while speeding up, 2 * a * (1 - a
      // - d) at constant speed and a * d while slowing down. Solving for the coefficient replaces
      // one set earlier.
      if (a != 0)
        acceleration_ = span / ((2 * a * (1 - a - d) + a * a + a * d) * total * total);
      else
        deceleration_ = -span / ((2 * d * (1 - a - d) + d * d + d * a) * total * total);
    }
    // Half the peak speed over the total time. Deriving one coefficient from the other through it
    // makes the phases meet at the same speed.
    double speed = 0;
    if (acceleration_ != 0 && a != 0) {
      speed = acceleration_ * a;
      if (d != 0) deceleration_ = -acceleration_ * a / d;
    } else if (deceleration_ != 0 && d != 0) {
      speed = -deceleration_ * d;
      if (a != 0) acceleration_ = speed / a;
    }
    if (total_time_ == -1) {
      double under_root =
          span / (acceleration_ * a * a + 2 * (1 - a - d) * speed - deceleration_ * d * d);
      // Coefficients of the wrong sign give no real time: take the longest run allowed instead
      // of the root of a negative number.
      bool real = std::isfinite(under_root) && under_root >= 0;
      double derived = real ? std::sqrt(under_root) : 0;
      if (!real || derived > max_total_time_) {
        // Zero coefficients also end here, as the division gives infinity or NaN. The floor of 0
        // keeps a negative maximum from putting -1 back, which would loop forever.
        total_time_ = std::max(max_total_time_, 0);
        continue;  // derive the coefficients from this time instead
      }
      total_time_ = static_cast<int>(derived);
    }
    const double final_total = total_time_;
    accel_time_ = final_total * a;
    linear_speed_ = 2 * speed * final_total;
    decel_start_speed_ = linear_speed_;
    decel_time_ = final_total * d;
    linear_time_ = final_total - final_total * a - final_total * d;
    return;
  }
}

}  // namespace ui
