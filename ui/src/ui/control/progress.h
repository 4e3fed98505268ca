// A label that shows how far a value lies between a minimum and a maximum, as a coloured bar, a
// foreground image, or both.
#pragma once

#include <string>

#include "ui/control/label.h"

namespace ui {

class Progress : public Label {
 public:
  Progress();

  void SetAttribute(const std::u16string& name, const std::u16string& value) override;
  void PaintStateImage(HDC dc) override;
  // The filled part, relative to the control's top-left corner; empty while min and max are
  // equal (no paint has normalised them yet).
  virtual RECT GetProgressPos();

  void SetValue(double value);
  double GetValue() const { return value_; }
  void SetMinValue(int minimum);
  int GetMinValue() const { return min_; }
  void SetMaxValue(int maximum);
  int GetMaxValue() const { return max_; }
  void SetHorizontal(bool horizontal);
  bool IsHorizontal() const { return horizontal_; }
  void SetStretchForeImage(bool stretch);
  void SetProgressColor(const std::u16string& name);
  void SetProgressImage(const std::u16string& image);

 protected:
  // Max above min and the value between them, as painting needs them.
  void Normalize();
  // Paints the bar and the foreground image inside `rect` (the control's rectangle, or less).
  void PaintProgress(HDC dc, const RECT& rect);

  bool horizontal_ = true;
  bool stretch_fore_ = true;
  int max_ = 100;
  int min_ = 0;
  double value_ = 0;
  std::u16string progress_color_;
  Image progress_image_;
  std::u16string modify_;
};

}  // namespace ui
