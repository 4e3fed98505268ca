// The fade and slide animations of one control: up to one player per kind, played forward when
// the control appears and backward when it disappears, and the hot fade of its state changes.
#pragma once

#include <map>
#include <memory>

#include "ui/animation/animation_player.h"
#include "winshim/windows.h"

namespace ui {

class Control;

enum class AnimationKind : int {
  kFadeAlpha = 1,
  kFadeHeight = 2,
  kFadeWidth = 3,
  kFadeHot = 4,
  kFadeInOutX = 5,
  kFadeInOutY = 6,
};

class ControlAnimations {
 public:
  explicit ControlAnimations(Control* control) : control_(control) {}
  ControlAnimations(const ControlAnimations&) = delete;
  ControlAnimations& operator=(const ControlAnimations&) = delete;

  // Enabling makes a new player of the kind (replacing an old one); disabling removes it. The
  // new player, or null.
  AnimationPlayer* SetFadeAlpha(bool enable);
  AnimationPlayer* SetFadeHot(bool enable);
  AnimationPlayer* SetFadeWidth(bool enable);
  AnimationPlayer* SetFadeHeight(bool enable);
  AnimationPlayer* SetFadeInOutX(bool enable, bool reverse);
  AnimationPlayer* SetFadeInOutY(bool enable, bool reverse);

  // Shows the control at once and plays its show animations forward.
  void Appear();
  // Plays them backward and hides the control when the first ends (at once without any).
  void Disappear();

  AnimationPlayer* GetPlayer(AnimationKind kind) const;
  // Drops every player (their pending steps die with them).
  void Clear() { players_.clear(); }

 private:
  // Removes the kind's player; when enabling, puts a new one with the common ratios in its place.
  AnimationPlayer* Replace(AnimationKind kind, bool enable);
  // The three shapes of player: 0 to 255 in 300 ms, 0 to a size, a slide of the height.
  AnimationPlayer* SetAlphaFade(AnimationKind kind, bool enable,
                                const AnimationPlayer::ValueCallback& apply);
  AnimationPlayer* SetSizeFade(AnimationKind kind, bool enable, int end,
                               const AnimationPlayer::ValueCallback& apply);
  AnimationPlayer* SetSlide(AnimationKind kind, bool enable, bool reverse,
                            const AnimationPlayer::ValueCallback& apply);
  // The control's size estimate for an unbounded space.
  SIZE EstimatedSize() const;

  Control* control_;
  std::map<AnimationKind, std::unique_ptr<AnimationPlayer>> players_;
};

}  // namespace ui
