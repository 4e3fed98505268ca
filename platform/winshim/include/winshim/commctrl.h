// The common-controls subset of the Win32 stand-in: the tooltip window class. Mouse tracking
// (TrackMouseEvent) is in winshim/windows.h.
#pragma once

#include "winshim/windows.h"

// Nothing to load: the tooltip class is built in.
void InitCommonControls();

inline LPCWSTR const TOOLTIPS_CLASSW = u"tooltips_class32";

constexpr DWORD TTS_ALWAYSTIP = 0x01;
constexpr DWORD TTS_NOPREFIX = 0x02;

constexpr UINT TTF_IDISHWND = 0x0001;

constexpr UINT TTM_TRACKACTIVATE = WM_USER + 17;
constexpr UINT TTM_GETDELAYTIME = WM_USER + 21;
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
constexpr UINT TTM_SETTOOLINFOW = WM_USER + 54;

constexpr WPARAM TTDT_AUTOPOP = 2;
constexpr WPARAM TTDT_INITIAL = 3;

struct TOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};
