// A native window and the control tree drawn inside it: class registration, the window
// procedure, the routing of mouse, keyboard, focus, cursor and size messages to controls, the
// window-level state controls refer to, and the double-buffered paint (plain copy or per-pixel
// alpha layered window).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "setup_base/callback/support_weak_callback.h"
#include "ui/core/event_args.h"
#include "ui/core/support_destroy_callback.h"
#include "ui/core/ui_message_filter.h"
#include "ui/core/window_shadow.h"
#include "winshim/commctrl.h"
#include "winshim/windows.h"

namespace ui {

class Control;

// The posted message on which controls waiting for deletion are deleted.
constexpr UINT kDelayedCleanupMessage = WM_APP + 1;

class Window : public obase::SupportWeakCallback, public obase::SupportDestroyCallback {
 public:
  Window();
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  virtual HWND Create(HWND parent, const std::u16string& caption, DWORD style, DWORD ex_style,
                      bool layered, const RECT& rect);
  virtual LRESULT HandleMessage(UINT message, WPARAM w_param, LPARAM l_param);
  virtual std::u16string GetClassName() const { return std::u16string(); }
  virtual std::u16string GetBaseClassName() const { return std::u16string(); }
  virtual UINT GetClassStyle() const { return 0; }
  virtual void OnNcDestroy(HWND hwnd);

  bool RegisterWindowClass();
  bool RegisterSuperClass();
  static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM w_param, LPARAM l_param);
  static LRESULT SuperClassProc(HWND hwnd, UINT message, WPARAM w_param, LPARAM l_param);
  void CenterWindow();

  HWND GetHWND() const { return hwnd_; }
  void SetResourcePath(const std::u16string& path);
  const std::u16string& GetResourcePath() const { return resource_path_; }

  void SetMinSize(int cx, int cy);
  void SetMaxSize(int cx, int cy);
  SIZE GetMinSize(bool with_shadow) const;
  SIZE GetMaxSize(bool with_shadow) const;
  void SetInitialSize(int cx, int cy);
  SIZE GetInitialSize() const;

  bool AttachRootControl(Control* root);
  Control* GetRoot() const { return root_; }
  Control* FindControl(const std::u16string& name) const;
  Control* FindControlAt(POINT point) const;
  void ForgetControl(Control* control);
  // Enters a named control into the names map (a later one of the same name wins).
  void RegisterName(Control* control);
  bool AddOptionGroup(const std::u16string& group, Control* control);
  void RemoveOptionGroup(const std::u16string& group, Control* control);
  std::vector<Control*>* GetOptionGroup(const std::u16string& group);
  void SetFocus(Control* control);
  Control* GetFocus() const { return focus_; }
  bool SendNotify(Control* control, int32_t type, WPARAM w_param = 0, LPARAM l_param = 0);
  bool NotifyWindowClose();
  void AttachWindowEvent(int32_t type, const EventHandler& handler) {
    AttachHandler(&window_events_, type, handler);
  }
  void AddMessageFilter(IUIMessageFilter* filter) { filters_.push_back(filter); }
  void RemoveMessageFilter(IUIMessageFilter* filter);
  // Deletes `control` on the next clean-up message (posted now).
  void AddDelayedCleanup(Control* control);
  LRESULT HandleControlMessage(UINT message, WPARAM w_param, LPARAM l_param, bool* handled);

  // What controls ask of their window.
  void SetUpdatePending(bool pending) { update_pending_ = pending; }
  // Repaints an area of the client (a layered window also gets a posted WM_PAINT).
  void InvalidateArea(const RECT& rect);
  bool IsShadowAttached() const { return shadow_.IsAttached(); }
  RECT GetShadowPadding() const { return shadow_.GetPadding(); }
  WindowShadow& Shadow() { return shadow_; }
  POINT GetLastMousePos() const { return last_mouse_pos_; }
  Control* GetMouseOverControl() const { return mouse_over_; }
  Control* GetHoverControl() const { return hover_; }
  Control* GetCaptureControl() const { return capture_; }
  // The window holds the mouse for a pressed button (or for a windowless text view's drag).
  bool IsButtonCaptured() const { return button_captured_; }
  void SetButtonCaptured(bool captured) { button_captured_ = captured; }
  bool IsLayered() const { return layered_; }
  HWND GetTooltipWindow() const { return tooltip_; }

  void SetClassAttributes(const std::u16string& name, const std::u16string& attributes) {
    class_attributes_[name] = attributes;
  }
  std::u16string GetClassAttributes(const std::u16string& name) const;
  void SetSizeBox(const RECT& box) { size_box_ = box; }
  RECT GetSizeBox() const { return size_box_; }
  void SetCaptionRect(const RECT& caption) { caption_ = caption; }
  RECT GetCaptionRect() const { return caption_; }
  void SetCustomShadowRect(const RECT& insets) { custom_shadow_ = insets; }
  void SetRoundCorner(int cx, int cy) { round_corner_ = SIZE{cx, cy}; }
  SIZE GetRoundCorner() const { return round_corner_; }
  void SetHeightPercent(double percent) { height_percent_ = percent; }
  double GetHeightPercent() const { return height_percent_; }
  void SetPaintDC(HDC dc) { paint_dc_ = dc; }
  HDC GetPaintDC() const { return paint_dc_; }
  HFONT GetDefaultFont() const { return default_font_; }
  const TEXTMETRICW& GetDefaultFontMetrics() const { return default_font_metrics_; }

  // The process's live windows (forms add themselves when their native window is made).
  static std::vector<Window*>& Windows();

 protected:
  void Paint();
  // The alpha fix-up of the painted update rectangle (GDI leaves alpha 0).
  void FixAlpha(const RECT& update);
  void OnMouseMove(LPARAM l_param);
  void OnButtonDown(UINT message, LPARAM l_param);
  void ShowTooltip(Control* control);
  void ReleaseControlCapture(int32_t event_type, WPARAM w_param, LPARAM l_param);
  bool OwnsControl(const Control* control) const;

  HWND hwnd_ = nullptr;
  Control* root_ = nullptr;
  EventMap window_events_;
  WNDPROC previous_proc_ = &DefWindowProcW;
  HDC paint_dc_ = nullptr;
  HDC offscreen_dc_ = nullptr;
  HBITMAP offscreen_bitmap_ = nullptr;
  void* offscreen_bits_ = nullptr;
  SIZE offscreen_size_{0, 0};
  HWND tooltip_ = nullptr;
  TOOLINFOW tool_{};
  std::u16string tool_text_;
  Control* focus_ = nullptr;
  Control* mouse_over_ = nullptr;
  Control* hover_ = nullptr;
  Control* capture_ = nullptr;
  Control* key_target_ = nullptr;
  POINT last_mouse_pos_{-1, -1};
  SIZE min_size_{0, 0};
  SIZE max_size_{0, 0};
  SIZE initial_size_{0, 0};
  RECT size_box_{0, 0, 0, 0};
  RECT caption_{0, 0, 0, 0};
  RECT custom_shadow_{0, 0, 0, 0};
  SIZE round_corner_{0, 0};
  double height_percent_ = 0;
  bool first_layout_ = true;
  bool update_pending_ = false;
  bool mouse_tracking_ = false;
  bool button_captured_ = false;
  bool layered_ = true;
  std::vector<IUIMessageFilter*> filters_;
  std::vector<Control*> delayed_cleanup_;
  std::map<std::u16string, Control*> names_;
  std::map<std::u16string, std::vector<Control*>> option_groups_;
  std::map<std::u16string, std::u16string> class_attributes_;
  HFONT default_font_ = nullptr;
  std::u16string default_font_face_;
  int default_font_size_ = 0;
  bool default_font_bold_ = false;
  bool default_font_underline_ = false;
  bool default_font_italic_ = false;
  TEXTMETRICW default_font_metrics_{};
  std::u16string resource_path_;
  WindowShadow shadow_;
};

}  // namespace ui
