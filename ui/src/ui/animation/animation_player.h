// The eased value animator: a quadratic accelerating phase, an optional constant-speed phase and
// a quadratic decelerating phase, with the speed continuous at the joints. The total time is set,
// or derived from the acceleration or deceleration coefficient (and bounded by the max total
// time).
#pragma once

#include "ui/animation/animation_player_base.h"

namespace ui {

class AnimationPlayer : public AnimationPlayerBase {
 public:
  static constexpr int kDefaultMaxTotalMillSeconds = 1000000;

  AnimationPlayer() = default;

  void ClearState() override;
  void Start() override;
  int ComputeValue() override;
  virtual void SetAcceleration(double acceleration) { acceleration_ = acceleration; }
  virtual void SetDeceleration(double deceleration) { deceleration_ = deceleration; }

  // Derives the phases from the ratios, the total time or the coefficients.
  void PrepareCurve();

  void SetAccelerationRatio(double ratio) { accel_ratio_ = ratio; }
  void SetDecelerationRatio(double ratio) { decel_ratio_ = ratio; }
  void SetLinearSpeed(double speed) { linear_speed_ = speed; }
  void SetMaxTotalMillSeconds(int max_total) { max_total_time_ = max_total; }
  double GetAcceleration() const { return acceleration_; }
  double GetDeceleration() const { return deceleration_; }
  double GetAccelerationTime() const { return accel_time_; }
  double GetLinearSpeed() const { return linear_speed_; }

 private:
  double accel_ratio_ = 0;
  double decel_ratio_ = 0;
  double accel_time_ = 0;
  double linear_time_ = 0;
  double decel_time_ = 0;
  double linear_speed_ = 0;
  double acceleration_ = 0;
  double deceleration_ = 0;
  double decel_start_speed_ = 0;
  int max_total_time_ = kDefaultMaxTotalMillSeconds;
};

}  // namespace ui
