// The base of the application's forms: a borderless skinned window built from its skin file on
// WM_CREATE, sized to its content when the skin asks, with the caption buttons bound, and its own
// non-client handling (caption drag, size box, maximise to the work area, round corners).
#pragma once

#include <string>

#include "ui/core/window.h"
#include "ui/markup/markup_builder.h"

namespace ui {

class WindowImplBase : public Window, public IUIMessageFilter {
 public:
  WindowImplBase() = default;

  LRESULT HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) override;
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
  void OnNcDestroy(HWND hwnd) override;

  virtual void InitWindow() {}
  // 1: the skin is a markup file; 3: the file name is a resource number.
  virtual int GetSkinSourceKind() const { return 1; }
  virtual std::u16string GetArchiveName() const { return std::u16string(); }
  virtual std::u16string GetSkinResourceId() const { return std::u16string(); }
  virtual Control* CreateCustomControl(const std::u16string&) { return nullptr; }
  virtual LRESULT OnClose(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LRESULT OnDestroy(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LRESULT OnNcActivate(UINT message, WPARAM w_param, LPARAM l_param, bool* handled);
  virtual LRESULT OnNcCalcSize(UINT message, WPARAM w_param, LPARAM l_param, bool* handled);
  virtual LRESULT OnNcPaint(UINT, WPARAM, LPARAM, bool*) { return 0; }
  virtual LRESULT OnNcHitTest(UINT message, WPARAM w_param, LPARAM l_param, bool* handled);
  virtual LRESULT OnGetMinMaxInfo(UINT message, WPARAM w_param, LPARAM l_param, bool* handled);
  virtual LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LRESULT OnMouseHover(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LRESULT OnSize(UINT message, WPARAM w_param, LPARAM l_param, bool* handled);
  virtual LRESULT OnChar(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LRESULT OnSysCommand(UINT message, WPARAM w_param, LPARAM l_param, bool* handled);
  virtual LRESULT OnKeyDown(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LRESULT OnKillFocus(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LRESULT OnSetFocus(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LRESULT OnMouseMove(UINT, WPARAM, LPARAM, bool* handled) { return Unhandled(handled); }
  virtual LONG GetStyle() const;
  virtual std::u16string GetSkinFolderName() const = 0;
  virtual std::u16string GetSkinFileName() const = 0;

  // IUIMessageFilter: sees everything, handles nothing.
  LRESULT MessageHandler(UINT, WPARAM, LPARAM, bool* handled) override {
    *handled = false;
    return 0;
  }

  // WM_CREATE: builds the skin; -1 (no window) when it cannot be built.
  LRESULT OnCreate(UINT message, WPARAM w_param, LPARAM l_param, bool* handled);
  // The click handler of "closebtn", "minbtn", "maxbtn" and "restorebtn".
  bool OnButtonClick(EventArgs* args);

 protected:
  static LRESULT Unhandled(bool* handled) {
    *handled = false;
    return 0;
  }
  // The work area of the monitor nearest to the window.
  RECT NearestWorkArea(RECT* monitor_rect = nullptr) const;
};

}  // namespace ui
