#pragma once

#include "ui/box/box.h"

namespace ui {

// A box whose children sit side by side.
class HBox : public Box {
 public:
  HBox();
};

}  // namespace ui
