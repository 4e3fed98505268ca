/*
 * Builds animation players for one control and keeps at most one per kind in a map. Each player's
 * callback writes the current value into the control: its alpha, hot alpha, fixed width or height,
 * or render offset. The setters only configure a player and hand it back for further tuning.
 * Appear later runs the show kinds forward, and Disappear runs the same players backward and hides
 * the control through their completion callback.
 */
#include "ui/core/control_animations.h"

#include "ui/core/control.h"

namespace ui {
namespace {

constexpr double kAccelerationRatio = 0.3;
constexpr double kDecelerationRatio = 0.7;
constexpr int kFadeMillSeconds = 300;
constexpr double kSizeAcceleration = 0.00084;
constexpr double kSlideAcceleration = 0.006;
// Slide distance used when the estimated height comes out below 1, so that the slide still has a
// visible path.
constexpr int kShortestSlide = 100;
constexpr int kUnbounded = 999999;
// Show and hide play these kinds, in this order.
constexpr AnimationKind kShowKinds[] = {AnimationKind::kFadeAlpha, AnimationKind::kFadeWidth,
                                        AnimationKind::kFadeHeight, AnimationKind::kFadeInOutX,
                                        AnimationKind::kFadeInOutY};

}  // namespace

// The map owns the player and the caller gets a plain pointer, which dies at the next call for the
// same kind, whether that call enables or disables it.
AnimationPlayer* ControlAnimations::Replace(AnimationKind kind, bool enable) {
  players_.erase(kind);
  if (!enable) return nullptr;
  auto player = std::make_unique<AnimationPlayer>();
  player->SetAccelerationRatio(kAccelerationRatio);
  player->SetDecelerationRatio(kDecelerationRatio);
  AnimationPlayer* raw = player.get();
  players_[kind] = std::move(player);
  return raw;
}

SIZE ControlAnimations::EstimatedSize() const {
  return control_->EstimateSize(SIZE{kUnbounded, kUnbounded});
}

AnimationPlayer* ControlAnimations::SetAlphaFade(AnimationKind kind, bool enable,
                                                 const AnimationPlayer::ValueCallback& apply) {
  AnimationPlayer* player = Replace(kind, enable);
  if (!player) return nullptr;
  player->SetStartValue(0);
  player->SetEndValue(255);
  player->SetTotalMillSeconds(kFadeMillSeconds);
  player->SetCallback(apply);
  return player;
}

AnimationPlayer* ControlAnimations::SetFadeAlpha(bool enable) {
  Control* control = control_;
  AnimationPlayer* player = SetAlphaFade(AnimationKind::kFadeAlpha, enable,
                                         [control](int value) { control->SetAlpha(value); });
  // An enabled fade starts from full transparency, so the control stays unseen until the player
  // raises its alpha; disabling makes it opaque again.
  control_->SetAlpha(enable ? 0 : 255);
  return player;
}

// This kind is not in kShowKinds, so Appear and Disappear leave it alone and it has to be played
// from elsewhere.
AnimationPlayer* ControlAnimations::SetFadeHot(bool enable) {
  Control* control = control_;
  return SetAlphaFade(AnimationKind::kFadeHot, enable,
                      [control](int value) { control->SetHotAlpha(value); });
}

AnimationPlayer* ControlAnimations::SetSizeFade(AnimationKind kind, bool enable, int end,
                                                const AnimationPlayer::ValueCallback& apply) {
  AnimationPlayer* player = Replace(kind, enable);
  if (!player) return nullptr;
  player->SetStartValue(0);
  player->SetEndValue(end);
  player->SetAcceleration(kSizeAcceleration);
  player->SetCallback(apply);
  return player;
}

AnimationPlayer* ControlAnimations::SetSlide(AnimationKind kind, bool enable, bool reverse,
                                             const AnimationPlayer::ValueCallback& apply) {
  AnimationPlayer* player = Replace(kind, enable);
  if (!player) return nullptr;
  // Both slides travel the estimated height.
  int distance = EstimatedSize().cy;
  // With an estimated height of 40 the slide runs from 40 to 0, or from -40 to 0 when reversed; an
  // estimate of 0 gives 100 or -100.
  if (distance < 1) distance = kShortestSlide;
  player->SetStartValue(reverse ? -distance : distance);
  player->SetEndValue(0);
  player->SetAcceleration(kSlideAcceleration);
  player->SetCallback(apply);
  return player;
}

AnimationPlayer* ControlAnimations::SetFadeWidth(bool enable) {
  Control* control = control_;
  // The end value is measured here, once, so content that changes size later needs another call.
  // Disabling skips the measuring.
  return SetSizeFade(AnimationKind::kFadeWidth, enable, enable ? EstimatedSize().cx : 0,
                     [control](int value) { control->SetFixedWidth(value); });
}

AnimationPlayer* ControlAnimations::SetFadeHeight(bool enable) {
  Control* control = control_;
  return SetSizeFade(AnimationKind::kFadeHeight, enable, enable ? EstimatedSize().cy : 0,
                     [control](int value) { control->SetFixedHeight(value); });
}

AnimationPlayer* ControlAnimations::SetFadeInOutX(bool enable, bool reverse) {
  Control* control = control_;
  return SetSlide(AnimationKind::kFadeInOutX, enable, reverse,
                  [control](int value) { control->SetRenderOffsetX(value); });
}

AnimationPlayer* ControlAnimations::SetFadeInOutY(bool enable, bool reverse) {
  Control* control = control_;
  return SetSlide(AnimationKind::kFadeInOutY, enable, reverse,
                  [control](int value) { control->SetRenderOffsetY(value); });
}

void ControlAnimations::Appear() {
  control_->SetVisibleDirect(true);
  for (AnimationKind kind : kShowKinds) {
    AnimationPlayer* player = GetPlayer(kind);
    if (!player) continue;
    // Drops the hide callback a previous Disappear may have left, which would otherwise hide the
    // control at the end of the forward run.
    player->SetCompleteCallback(nullptr);
    player->PlayForward();
  }
}

void ControlAnimations::Disappear() {
  // The callback holds a raw control pointer and runs later, hence the weak wrapping.
  auto hide = control_->ToWeakCallback([control = control_] { control->SetVisibleDirect(false); });
  bool any = false;
  for (AnimationKind kind : kShowKinds) {
    AnimationPlayer* player = GetPlayer(kind);
    if (!player) continue;
    any = true;
    player->SetCompleteCallback(hide);
    player->PlayBackward();
  }
  // Without a player there is no completion to wait for, so the control is hidden at once.
  if (!any) control_->SetVisibleDirect(false);
}

// Returns null for a kind that was never enabled or has been disabled since.
AnimationPlayer* ControlAnimations::GetPlayer(AnimationKind kind) const {
  auto it = players_.find(kind);
  return it == players_.end() ? nullptr : it->second.get();
}

}  // namespace ui
