#include "ui/box/vbox.h"

#include "ui/box/vlayout.h"

namespace ui {

VBox::VBox() : Box(new VLayout()) {}

}  // namespace ui
