// The flow shared by the horizontal and vertical layouts, written once along a main axis: the
// horizontal layout runs it on x, the vertical one on y.
#pragma once

#include <vector>

#include "winshim/windows.h"

namespace ui {

class Control;

enum class LayoutAxis { kHorizontal, kVertical };

SIZE ArrangeAlongAxis(LayoutAxis axis, const std::vector<Control*>& children, RECT rect,
                      int child_margin);
SIZE SizeAlongAxis(LayoutAxis axis, const std::vector<Control*>& children, SIZE available,
                   int child_margin, const RECT& padding);

}  // namespace ui
