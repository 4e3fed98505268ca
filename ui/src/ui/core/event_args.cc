#include "ui/core/event_args.h"

namespace ui {

uint16_t CurrentKeyState() {
  uint16_t state = 0;
  if (GetKeyState(VK_RBUTTON) < 0) state |= kKeyStateRightButton;
  if (GetKeyState(VK_LBUTTON) < 0) state |= kKeyStateLeftButton;
  if (GetKeyState(VK_SHIFT) < 0) state |= kKeyStateShift;
  if (GetKeyState(VK_CONTROL) < 0) state |= kKeyStateControl;
  if (GetKeyState(VK_MENU) < 0) state |= kKeyStateAlt;
  return state;
}

bool RunHandlers(const EventHandlerList& handlers, EventArgs* args) {
  // A copy: a handler may attach or detach handlers, or delete the list's owner.
  EventHandlerList copy = handlers;
  for (const EventHandler& handler : copy)
    if (!handler(args)) return false;
  return true;
}

void AttachHandler(EventMap* map, int32_t type, const EventHandler& handler) {
  (*map)[type].push_back(handler);
}

}  // namespace ui
