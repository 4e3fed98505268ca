/*
 * Builds a box on the vertical layout and registers it for markup.
 */
#include "ui/box/vbox.h"

#include "ui/box/vlayout.h"
#include "ui/markup/control_factory.h"

namespace ui {

VBox::VBox() : Box(new VLayout()) {}

UI_MARKUP_CONTROL(VBox, new VBox())

}  // namespace ui
