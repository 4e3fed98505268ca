#pragma once

#include "ui/box/layout.h"

namespace ui {

// Children side by side, left to right; stretch children share what the others leave.
class HLayout : public Layout {
 public:
  SIZE ArrangeChildren(const std::vector<Control*>& children, RECT rect) override;
  SIZE SizeToChildren(const std::vector<Control*>& children, SIZE available) override;
};

}  // namespace ui
