#include "ui/box/hbox.h"

#include "ui/box/hlayout.h"

namespace ui {

HBox::HBox() : Box(new HLayout()) {}

}  // namespace ui
