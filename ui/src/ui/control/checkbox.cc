/*
 * Registers the plain and the box-based check box for markup.
 */
#include "ui/control/checkbox.h"

#include "ui/markup/control_factory.h"

namespace ui {

UI_MARKUP_CONTROL(CheckBox, new CheckBox())
UI_MARKUP_CONTROL(CheckBoxBox, new CheckBoxBox())

}  // namespace ui
