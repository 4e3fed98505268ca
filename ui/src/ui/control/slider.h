// A progress bar with a thumb that the mouse drags, a wheel step and a padding around the bar;
// changes are reported with "valuechange".
#pragma once

#include "ui/control/progress.h"

namespace ui {

class Slider : public Progress {
 public:
  Slider() : thumb_images_(this) {}

  void SetAttribute(const std::u16string& name, const std::u16string& value) override;
  void PaintStateImage(HDC dc) override;
  RECT GetProgressPos() override;
  void HandleEvent(EventArgs* args) override;

  // In window coordinates.
  RECT GetThumbRect() const;
  // The value under a mouse position; min when the track leaves no room or min equals max.
  double ValueAt(POINT point) const;
  void SetThumbSize(SIZE size) { thumb_size_ = size; }
  void SetStep(int step) { step_ = step; }
  int GetStep() const { return step_; }
  bool IsDragging() const { return dragging_; }

 private:
  SIZE thumb_size_{10, 10};
  int thumb_state_ = 0;
  int step_ = 1;
  StateImageTable thumb_images_;
  std::u16string thumb_modify_;
  RECT bar_padding_{0, 0, 0, 0};
  bool dragging_ = false;
};

}  // namespace ui
