// A picture per control state (normal, hot, pushed, disabled), painted with the hot fade.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ui/render/image.h"
#include "winshim/windows.h"

namespace ui {

class Control;

class StateImageTable {
 public:
  explicit StateImageTable(Control* control) : control_(control) {}

  // The state's image, made empty on first access.
  Image& operator[](int32_t state) { return images_[state]; }
  // Draws the image for `state` (hot fade between normal and hot; missing states fall back).
  bool Paint(HDC dc, int32_t state, const std::u16string& modify);
  // The first image with a file, in state order; null when none has one.
  Image* GetFirstImage();

 private:
  Control* control_;
  std::map<int32_t, Image> images_;
};

}  // namespace ui
