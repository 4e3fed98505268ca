// A colour name per control state, filled with the hot fade.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "winshim/windows.h"

namespace ui {

class Control;

class StateColorTable {
 public:
  explicit StateColorTable(Control* control) : control_(control) {}

  std::u16string& operator[](int32_t state) { return colors_[state]; }
  void Paint(HDC dc, const RECT& rect, int32_t state);

 private:
  Control* control_;
  std::map<int32_t, std::u16string> colors_;
};

}  // namespace ui
