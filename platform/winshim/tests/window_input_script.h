// One input script for both window systems: two framed windows side by side receive pointer,
// button, wheel, key, focus, size, hover and leave input, and every message their procedure
// sees is written down. The same script must give the same trace headless and under X.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "test_window_class.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace window_script {

inline std::vector<std::string>& Trace() {
  static std::vector<std::string> trace;
  return trace;
}
inline HWND& Left() {
  static HWND hwnd = nullptr;
  return hwnd;
}
inline HWND& Right() {
  static HWND hwnd = nullptr;
  return hwnd;
}
inline bool& Recording() {
  static bool recording = false;
  return recording;
}

inline const char* NameOf(HWND hwnd) {
  if (hwnd == Left()) return "L";
  if (hwnd == Right()) return "R";
  return hwnd ? "?" : "-";
}

inline std::string Describe(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  char text[96];
  const char* who = NameOf(hwnd);
  auto point = [&](const char* name) {
    std::snprintf(text, sizeof text, "%s %s %d,%d k%u", who, name, GET_X_LPARAM(lparam),
                  GET_Y_LPARAM(lparam), static_cast<unsigned>(LOWORD(wparam)));
  };
  switch (message) {
    case WM_NCHITTEST:
      std::snprintf(text, sizeof text, "%s NCHITTEST %d,%d", who, GET_X_LPARAM(lparam),
                    GET_Y_LPARAM(lparam));
      break;
    case WM_SETCURSOR:
      std::snprintf(text, sizeof text, "%s SETCURSOR %u 0x%x", who,
                    static_cast<unsigned>(LOWORD(lparam)), static_cast<unsigned>(HIWORD(lparam)));
      break;
    case WM_MOUSEMOVE:
      point("MOUSEMOVE");
      break;
    case WM_LBUTTONDOWN:
      point("LBUTTONDOWN");
      break;
    case WM_LBUTTONUP:
      point("LBUTTONUP");
      break;
    case WM_LBUTTONDBLCLK:
      point("LBUTTONDBLCLK");
      break;
    case WM_RBUTTONDOWN:
      point("RBUTTONDOWN");
      break;
    case WM_RBUTTONUP:
      point("RBUTTONUP");
      break;
    case WM_MOUSEHOVER:
      point("MOUSEHOVER");
      break;
    case WM_MOUSELEAVE:
      std::snprintf(text, sizeof text, "%s MOUSELEAVE", who);
      break;
    case WM_MOUSEWHEEL:
      std::snprintf(text, sizeof text, "%s MOUSEWHEEL %d at %d,%d", who,
                    GET_WHEEL_DELTA_WPARAM(wparam), GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      break;
    case WM_CONTEXTMENU:
      std::snprintf(text, sizeof text, "%s CONTEXTMENU %d,%d", who, GET_X_LPARAM(lparam),
                    GET_Y_LPARAM(lparam));
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      std::snprintf(text, sizeof text, "%s %s 0x%02x %s", who,
                    message == WM_KEYDOWN ? "KEYDOWN" : "KEYUP", static_cast<unsigned>(wparam),
                    (lparam >> 30) & 1 ? "was-down" : "was-up");
      break;
    case WM_CHAR:
      std::snprintf(text, sizeof text, "%s CHAR %u", who, static_cast<unsigned>(wparam));
      break;
    case WM_SETFOCUS:
      std::snprintf(text, sizeof text, "%s SETFOCUS from %s", who,
                    NameOf(reinterpret_cast<HWND>(wparam)));
      break;
    case WM_KILLFOCUS:
      std::snprintf(text, sizeof text, "%s KILLFOCUS to %s", who,
                    NameOf(reinterpret_cast<HWND>(wparam)));
      break;
    case WM_NCACTIVATE:
      std::snprintf(text, sizeof text, "%s NCACTIVATE %u", who, static_cast<unsigned>(wparam));
      break;
    case WM_SIZE:
      std::snprintf(text, sizeof text, "%s SIZE %u %dx%d", who, static_cast<unsigned>(wparam),
                    LOWORD(lparam), HIWORD(lparam));
      break;
    case WM_CAPTURECHANGED:
      std::snprintf(text, sizeof text, "%s CAPTURECHANGED", who);
      break;
    default:
      return std::string();
  }
  return text;
}

inline LRESULT ScriptProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (Recording()) {
    std::string line = Describe(hwnd, message, wparam, lparam);
    if (!line.empty()) Trace().push_back(line);
  }
  if (message == WM_MOUSEMOVE && hwnd == Left()) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, hwnd, 100};
    TrackMouseEvent(&track);
  }
  if (message == WM_LBUTTONDOWN && hwnd == Right()) SetCapture(hwnd);
  if (message == WM_LBUTTONUP && hwnd == Right()) ReleaseCapture();
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Needs the manual clock. Every step is pumped before the next one. Returns the trace; windows and
// class are gone afterwards.
inline std::vector<std::string> RunInputScript() {
  using namespace winshim::test;
  Trace().clear();
  window_test::TestWindowClass window_class(u"ScriptWindow", &ScriptProc, CS_DBLCLKS);
  if (!window_class.registered()) return {"class not registered"};
  Left() = window_class.MakePopup(100, 100, 200, 100);
  Right() = window_class.MakePopup(400, 100, 200, 100);
  ShowWindow(Left(), SW_SHOWNA);
  ShowWindow(Right(), SW_SHOWNA);
  MouseMove(POINT{20, 20});
  PumpUntilIdle();

  Recording() = true;
  FocusWindow(Left());
  PumpUntilIdle();
  MouseMove(POINT{150, 150});
  PumpUntilIdle();
  AdvanceClock(100);
  PumpUntilIdle();
  MouseDown(MouseButton::kLeft);
  PumpUntilIdle();
  MouseUp(MouseButton::kLeft);
  PumpUntilIdle();
  MouseDown(MouseButton::kLeft);
  PumpUntilIdle();
  MouseUp(MouseButton::kLeft);
  PumpUntilIdle();
  Key('A');
  PumpUntilIdle();
  Wheel(120);
  PumpUntilIdle();
  MouseMove(POINT{450, 160});
  PumpUntilIdle();
  MouseDown(MouseButton::kLeft);
  PumpUntilIdle();
  MouseMove(POINT{250, 150});
  PumpUntilIdle();
  MouseUp(MouseButton::kLeft);
  PumpUntilIdle();
  MouseMove(POINT{420, 110});
  PumpUntilIdle();
  MouseDown(MouseButton::kRight);
  PumpUntilIdle();
  MouseUp(MouseButton::kRight);
  PumpUntilIdle();
  KeyDown(VK_SHIFT);
  PumpUntilIdle();
  Key('B');
  PumpUntilIdle();
  KeyUp(VK_SHIFT);
  PumpUntilIdle();
  MoveWindow(Right(), 400, 100, 250, 120, TRUE);
  PumpUntilIdle();
  Recording() = false;

  DestroyWindow(Left());
  DestroyWindow(Right());
  return Trace();
}

// What both window systems must produce.
inline std::vector<std::string> ExpectedTrace() {
  return {
      "L NCACTIVATE 1",
      "L SETFOCUS from -",
      // Into the left window: hit test, cursor, move; the move asks for hover and leave.
      "L NCHITTEST 150,150",
      "L SETCURSOR 1 0x200",
      "L MOUSEMOVE 50,50 k0",
      "L MOUSEHOVER 50,50 k0",
      "L NCHITTEST 150,150",
      "L SETCURSOR 1 0x201",
      "L LBUTTONDOWN 50,50 k1",
      "L NCHITTEST 150,150",
      "L SETCURSOR 1 0x202",
      "L LBUTTONUP 50,50 k0",
      // The second press within the time and place is a double click (CS_DBLCLKS).
      "L NCHITTEST 150,150",
      "L SETCURSOR 1 0x203",
      "L LBUTTONDBLCLK 50,50 k1",
      "L NCHITTEST 150,150",
      "L SETCURSOR 1 0x202",
      "L LBUTTONUP 50,50 k0",
      "L KEYDOWN 0x41 was-up",
      "L CHAR 97",
      "L KEYUP 0x41 was-down",
      "L MOUSEWHEEL 120 at 150,150",
      // Over to the right window: the hit test is sent at once, the left window's leave waits in
      // the input queue before the right window's move.
      "R NCHITTEST 450,160",
      "R SETCURSOR 1 0x200",
      "L MOUSELEAVE",
      "R MOUSEMOVE 50,60 k0",
      // A press activates the right window before the press arrives; it takes the capture.
      "R NCHITTEST 450,160",
      "L NCACTIVATE 0",
      "L KILLFOCUS to R",
      "R NCACTIVATE 1",
      "R SETFOCUS from L",
      "R SETCURSOR 1 0x201",
      "R LBUTTONDOWN 50,60 k1",
      // Captured: moves go to the right window in its coordinates, without hit tests.
      "R MOUSEMOVE -150,50 k1",
      "R LBUTTONUP -150,50 k0",
      "R CAPTURECHANGED",
      "R NCHITTEST 420,110",
      "R SETCURSOR 1 0x200",
      "R MOUSEMOVE 20,10 k0",
      "R NCHITTEST 420,110",
      "R SETCURSOR 1 0x204",
      "R RBUTTONDOWN 20,10 k2",
      "R NCHITTEST 420,110",
      "R SETCURSOR 1 0x205",
      "R RBUTTONUP 20,10 k0",
      "R CONTEXTMENU 420,110",
      "R KEYDOWN 0x10 was-up",
      "R KEYDOWN 0x42 was-up",
      "R CHAR 66",
      "R KEYUP 0x42 was-down",
      "R KEYUP 0x10 was-down",
      "R SIZE 0 250x120",
  };
}

}  // namespace window_script
