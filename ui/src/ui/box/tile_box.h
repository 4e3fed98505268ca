#pragma once

#include "ui/box/box.h"
#include "ui/box/tile_layout.h"

namespace ui {

// A box with a tile layout.
class TileBox : public Box {
 public:
  TileBox() : Box(new TileLayout()) {}
};

}  // namespace ui
