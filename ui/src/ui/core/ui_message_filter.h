#pragma once

#include "winshim/windows.h"

namespace ui {

// Sees a window's messages before the window handles them.
class IUIMessageFilter {
 public:
  virtual ~IUIMessageFilter() = default;
  virtual LRESULT MessageHandler(UINT message, WPARAM w_param, LPARAM l_param, bool* handled) = 0;
};

}  // namespace ui
