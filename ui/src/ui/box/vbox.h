#pragma once

#include "ui/box/box.h"

namespace ui {

// A box whose children sit one under the other.
class VBox : public Box {
 public:
  VBox();
};

}  // namespace ui
