/*
 * Registers the plain and the box-based button for use in markup.
 */
#include "ui/control/button.h"

#include "ui/markup/control_factory.h"

namespace ui {

UI_MARKUP_CONTROL(Button, new Button())
UI_MARKUP_CONTROL(ButtonBox, new ButtonBox())

}  // namespace ui
