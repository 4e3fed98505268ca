#pragma once

#include <cstdint>
#include <string>

#include "winshim/windows.h"

namespace ui {

// The parsed form of an image string: a bare file name, or blank-separated pairs name='value'
// ("file"/"res", "dest", "source", "corner", "fade", "xtiled", "ytiled").
struct ImageAttribute {
  // Applies the pairs of `text` over the current values; a malformed pair ends the walk and the
  // pairs before it stay applied.
  void ApplyImageString(const std::u16string& text);
  // Every field back to its default.
  void SetDefaults();

  std::u16string file;
  RECT dest{-1, -1, -1, -1};    // relative to the control; used only when all four are set
  RECT source{-1, -1, -1, -1};  // the whole picture unless all four are set
  RECT corner{0, 0, 0, 0};      // nine-grid border widths in picture pixels
  uint8_t fade = 255;
  bool xtiled = false;
  bool ytiled = false;
};

}  // namespace ui
