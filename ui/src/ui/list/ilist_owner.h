#pragma once

#include <cstdint>

#include "ui/core/event_args.h"
#include "winshim/windows.h"

namespace ui {

class ListItemStyle;

// What a selectable item needs from the list that holds it (a list box, a combo box).
class IListOwner {
 public:
  virtual ~IListOwner() = default;
  virtual ListItemStyle* ItemStyle() = 0;
  // -1: none.
  virtual int SelectedIndex() const = 0;
  virtual bool SelectIndex(int index, bool take_focus, bool notify) = 0;
  virtual void RouteItemEvent(EventArgs* args) = 0;
  // Scrolls a content rectangle into view.
  virtual void RevealRect(RECT rect) = 0;
  virtual void StopScrollAnimation() = 0;
};

}  // namespace ui
