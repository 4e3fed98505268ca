// System colours: one fixed light scheme, so text services draw the same everywhere.
#include "winshim/windows.h"

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
      return 0x00FFFFFF;
    case COLOR_WINDOWTEXT:
      return 0x00000000;
    case COLOR_HIGHLIGHT:
      return 0x00D77800;  // RGB(0, 120, 215)
    case COLOR_BTNFACE:
      return 0x00F0F0F0;
    case COLOR_GRAYTEXT:
      return 0x006D6D6D;
    default:
      return 0;
  }
}
