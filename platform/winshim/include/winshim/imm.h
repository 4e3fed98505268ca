// The input-method subset of the Win32 stand-in: placing the composition window. Committed text
// arrives as WM_CHAR (X: through the window's input context).
#pragma once

#include "winshim/windows.h"

struct HIMC__;
using HIMC = HIMC__*;

constexpr DWORD CFS_DEFAULT = 0x0000;
constexpr DWORD CFS_RECT = 0x0001;
constexpr DWORD CFS_POINT = 0x0002;

struct COMPOSITIONFORM {
  DWORD dwStyle;
  POINT ptCurrentPos;  // client coordinates
  RECT rcArea;
};

// The window's input context; null for a window without a frame.
HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC context);
// CFS_POINT: the composition shows at the point (under X, an over-the-spot input method's spot).
BOOL ImmSetCompositionWindow(HIMC context, COMPOSITIONFORM* form);
