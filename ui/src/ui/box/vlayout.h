#pragma once

#include "ui/box/layout.h"

namespace ui {

// Children one under the other, top to bottom; stretch children share what the others leave.
class VLayout : public Layout {
 public:
  SIZE ArrangeChildren(const std::vector<Control*>& children, RECT rect) override;
  SIZE SizeToChildren(const std::vector<Control*>& children, SIZE available) override;
};

}  // namespace ui
