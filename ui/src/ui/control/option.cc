/*
 * Registers both option controls with the markup factory by name.
 */
#include "ui/control/option.h"

#include "ui/markup/control_factory.h"

namespace ui {

UI_MARKUP_CONTROL(Option, new Option())
UI_MARKUP_CONTROL(OptionBox, new OptionBox())

}  // namespace ui
