/*
 * Builds a box around an HLayout, which the box owns.
 */
#include "ui/box/hbox.h"

#include "ui/box/hlayout.h"
#include "ui/markup/control_factory.h"

namespace ui {

HBox::HBox() : Box(new HLayout()) {}

UI_MARKUP_CONTROL(HBox, new HBox())

}  // namespace ui
