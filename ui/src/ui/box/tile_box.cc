/*
 * Registers TileBox with the control factory, so markup can create it.
 */
#include "ui/box/tile_box.h"

#include "ui/markup/control_factory.h"

namespace ui {

UI_MARKUP_CONTROL(TileBox, new TileBox())

}  // namespace ui
