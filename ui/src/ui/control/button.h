// A label that a click, the space key or the return key activates; activation sends "click".
#pragma once

#include "ui/control/label.h"

namespace ui {

// The base depends on T, so inherited members have to be reached through this-> to be found.
template <typename T>
class ButtonTemplate : public LabelTemplate<T> {
 public:
  ButtonTemplate() {
    this->text_style_ =
        kTextEndEllipsis | kTextNoClip | kTextSingleLine | kTextVerticalCenter | kTextCenter;
  }

  void Activate() override {
    // A button outside a window sends no click.
    if (!this->IsActivatable() || !this->window_) return;
    this->SendEvent(kEventClick);
  }

  void HandleEvent(EventArgs* args) override {
    // A button that takes no mouse input passes mouse events to its parent and handles none
    // itself, so the parent can react in its place.
    if (!this->IsMouseEnabled() && IsMouseEvent(args->type)) {
      if (this->parent_) this->parent_->DispatchEvent(args);
      return;
    }
    if (args->type == kEventKeyDown && this->IsKeyboardEnabled() &&
        (args->key_char == u' ' || args->key_char == u'\r')) {
      Activate();
      return;
    }
    if (args->type == kEventInternalMenu) {
      // The internal menu event ends here; listeners get the mouse menu event with the same
      // parameters instead.
      if (this->IsMenuEnabled()) this->SendEvent(kEventMouseMenu, args->w_param, args->l_param);
      return;
    }
    T::HandleEvent(args);
  }
};

using Button = ButtonTemplate<Control>;
using ButtonBox = ButtonTemplate<Box>;

}  // namespace ui
