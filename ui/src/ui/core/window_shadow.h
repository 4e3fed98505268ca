// The drop-shadow frame around a window's root: a box whose padding leaves room for the shadow
// picture, dropped to nothing while the window is maximised.
#pragma once

#include "winshim/windows.h"

namespace ui {

class Box;
class Control;

class WindowShadow {
 public:
  static constexpr int kPadding = 14;

  // The control that becomes the window's root: the wrapper box, or `root` itself when the
  // shadow is not attached.
  Control* AttachShadow(Control* root);
  void OnMaximizedChanged(bool maximized);

  bool IsAttached() const { return attached_; }
  void SetAttached(bool attached) { attached_ = attached; }
  // Zero on every side when not attached.
  RECT GetPadding() const { return attached_ ? padding_ : RECT{0, 0, 0, 0}; }

 private:
  RECT padding_{kPadding, kPadding, kPadding, kPadding};
  bool attached_ = true;
  Box* box_ = nullptr;
};

}  // namespace ui
