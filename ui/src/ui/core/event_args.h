// The event record every control receives, the event type numbers and the handler lists and
// maps that events run through.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "winshim/windows.h"

namespace ui {

class Control;

enum EventType : int32_t {
  kEventInternalDoubleClick = 0,
  kEventInternalMenu = 1,
  kEventInternalSetFocus = 2,
  kEventInternalKillFocus = 3,
  kEventNone = 4,
  kEventAll = 6,
  kEventKeyDown = 8,
  kEventKeyUp = 9,
  kEventChar = 10,
  kEventSystemKey = 11,
  kEventMouseMove = 14,
  kEventMouseEnter = 15,
  kEventMouseLeave = 16,
  kEventMouseHover = 17,
  kEventMouseButtonDown = 18,
  kEventMouseButtonUp = 19,
  kEventMouseRightButtonDown = 20,
  kEventMouseDoubleClick = 21,
  kEventMouseMenu = 22,
  kEventMouseScrollWheel = 23,
  kEventSetFocus = 25,
  kEventKillFocus = 26,
  kEventWindowSize = 27,
  kEventSetCursor = 28,
  kEventClick = 29,
  kEventSelect = 30,
  kEventUnSelect = 31,
  kEventTextChange = 32,
  kEventScrollAppear = 33,
  kEventScrollDisappear = 34,
  kEventScrollUpOver = 35,
  kEventScrollDownOver = 36,
  kEventScrollChange = 37,
  kEventValueChange = 38,
  kEventReturn = 39,
  kEventTab = 40,
  kEventWindowInit = 41,
  kEventWindowClose = 42,
  kEventShowActiveX = 43,
};

// The mouse events, which a control with the mouse disabled passes to its parent.
inline bool IsMouseEvent(int32_t type) {
  return type >= kEventMouseMove && type <= kEventMouseScrollWheel;
}

// Key-state bits of an event record.
constexpr uint16_t kKeyStateRightButton = 0x01;
constexpr uint16_t kKeyStateLeftButton = 0x02;
constexpr uint16_t kKeyStateShift = 0x04;
constexpr uint16_t kKeyStateControl = 0x08;
constexpr uint16_t kKeyStateAlt = 0x20;

struct EventArgs {
  int32_t type = kEventNone;
  Control* sender = nullptr;
  uint32_t time_stamp = 0;
  POINT mouse_pos{0, 0};
  char16_t key_char = 0;
  uint16_t key_state = 0;
  // Pointer-sized: the context-menu event carries the control itself.
  WPARAM w_param = 0;
  LPARAM l_param = 0;
};

// The keys and buttons down now, as event key-state bits.
uint16_t CurrentKeyState();

using EventHandler = std::function<bool(EventArgs*)>;
using EventHandlerList = std::vector<EventHandler>;
using EventMap = std::map<int32_t, EventHandlerList>;

// Runs the handlers in order and stops at the first that returns false: false then, else true.
bool RunHandlers(const EventHandlerList& handlers, EventArgs* args);
// Appends to the list of `type`, made empty first when missing.
void AttachHandler(EventMap* map, int32_t type, const EventHandler& handler);

}  // namespace ui
