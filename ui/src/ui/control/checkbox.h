// A button with a selected state that activation toggles; while selected it paints with its own
// colours, images and text colour, and it sends "select" and "unselect".
#pragma once

#include "ui/control/button.h"

namespace ui {

// Activation, the "selected" attribute and direct calls all meet in Selected, which owns the
// state. The paint overrides fall back to the ordinary look while the state is off.
template <typename T>
class CheckBoxTemplate : public ButtonTemplate<T> {
 public:
  CheckBoxTemplate()
      : selected_colors_(this), selected_images_(this), selected_fore_images_(this) {}

  virtual void Selected(bool select, bool notify) {
    // Setting the current state again sends no event and causes no repaint.
    if (select == selected_) return;
    // The state changes before the event goes out, so a listener that asks IsSelected gets the new
    // value.
    selected_ = select;
    if (this->window_ && notify) this->SendEvent(select ? kEventSelect : kEventUnSelect);
    this->Invalidate();
  }
  bool IsSelected() const { return selected_; }

  // Replaces the button's activation, so a toggle sends "select" or "unselect" and no "click".
  // Without a window the state still toggles, silently.
  void Activate() override {
    if (!this->IsActivatable()) return;
    Selected(!selected_, true);
  }

  Image* GetBackgroundImage() override {
    // The first image found wins: the plain background, then the ordinary state images, then the
    // selected ones.
    if (!this->background_image_.attribute.file.empty()) return &this->background_image_;
    if (Image* image = this->state_images_.GetFirstImage()) return image;
    return selected_images_.GetFirstImage();
  }

  void SetAttribute(const std::u16string& name, const std::u16string& value) override {
    // The position in this list is the index into the selected tables, so it must agree with the
    // numbering of the control states.
    static const std::u16string kStates[] = {u"normal", u"hot", u"pushed", u"disabled"};
    if (name == u"selected") {
      Selected(value == u"true", true);
      return;
    }
    if (name == u"selectedtextcolor") {
      selected_text_color_ = value;
      this->Invalidate();
      return;
    }
    for (int state = 0; state < 4; ++state) {
      // The names are put together from the state: "selected", "hot" and "image" make
      // "selectedhotimage".
      if (name == u"selected" + kStates[state] + u"image") {
        selected_images_[state].AssignImageString(value);
        // A new image may change the size of an auto-sized control, whereas a new colour needs
        // just a repaint.
        this->RelayoutOrRepaint();
        return;
      }
      if (name == u"selectedfore" + kStates[state] + u"image") {
        selected_fore_images_[state].AssignImageString(value);
        this->RelayoutOrRepaint();
        return;
      }
      if (name == u"selected" + kStates[state] + u"color") {
        selected_colors_[state] = value;
        this->Invalidate();
        return;
      }
    }
    LabelTemplate<T>::SetAttribute(name, value);
  }

  void PaintStateColor(HDC dc) override {
    if (!selected_) return T::PaintStateColor(dc);
    selected_colors_.Paint(dc, this->paint_rect_, this->state_);
  }

  void PaintStateImage(HDC dc) override {
    if (!selected_) return T::PaintStateImage(dc);
    selected_images_.Paint(dc, this->state_, std::u16string());
    // Painted second, so the fore images lie over the selected images.
    selected_fore_images_.Paint(dc, this->state_, std::u16string());
  }

  void PaintText(HDC dc) override {
    if (!selected_) return LabelTemplate<T>::PaintText(dc);
    std::u16string text = this->ResolvedText();
    if (text.empty()) return;
    // Without a selected text colour the normal one is used. The disabled colour is applied last
    // and so wins over both.
    std::u16string colour = selected_text_color_.empty() ? this->text_colors_[kControlStateNormal]
                                                         : selected_text_color_;
    if (!this->IsEnabled()) colour = this->text_colors_[kControlStateDisabled];
    this->DrawIn(dc, this->PaddedRect(), text, colour, 255, false);
  }

  StateImageTable& SelectedImages() { return selected_images_; }

 protected:
  bool selected_ = false;
  std::u16string selected_text_color_;
  StateColorTable selected_colors_;
  StateImageTable selected_images_;
  StateImageTable selected_fore_images_;
};

using CheckBox = CheckBoxTemplate<Control>;
using CheckBoxBox = CheckBoxTemplate<Box>;

}  // namespace ui
