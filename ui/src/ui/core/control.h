// The base of every visible element: look (colours, images, border, alpha, render offset),
// interaction flags, tooltip, data id, user data, markup attributes, the size estimate and the
// paint pipeline, and the event dispatch with its default handling.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/core/control_animations.h"
#include "ui/core/event_args.h"
#include "ui/core/place_holder.h"
#include "ui/core/state_color_table.h"
#include "ui/core/state_image_table.h"
#include "ui/render/image.h"

namespace ui {

enum ControlStateType : int32_t {
  kControlStateNormal = 0,
  kControlStateHot = 1,
  kControlStatePushed = 2,
  kControlStateDisabled = 3,
};

enum CursorType : int32_t { kCursorArrow = 0, kCursorHand = 1, kCursorIbeam = 2 };

// FindControl flags.
constexpr uint32_t kFindVisible = 0x1;
constexpr uint32_t kFindEnabled = 0x2;
constexpr uint32_t kFindHitTest = 0x4;
constexpr uint32_t kFindTopFirst = 0x8;
constexpr uint32_t kFindMeFirst = 0x80000000;

// An owned object a control keeps for the application.
class UserDataBase {
 public:
  virtual ~UserDataBase() = default;
};

class Control : public PlaceHolder {
 public:
  // Returns the control (or another) when it matches, else null.
  using FindControlProc = std::function<Control*(Control* control, void* data)>;

  Control();
  ~Control() override;

  // Placement base overrides.
  SIZE EstimateSize(SIZE available) override;
  RECT GetPos(bool with_shadow = true) const override;
  void SetPos(RECT rect) override;

  virtual CursorType GetCursorType() const { return cursor_type_; }
  virtual void Activate() {}
  virtual bool IsActivatable() const { return IsVisible() && IsEnabled(); }
  virtual Image* GetBackgroundImage();
  virtual RECT GetMargin() const { return margin_; }
  virtual void SetMargin(const RECT& margin);
  virtual std::u16string GetToolTip() const { return tooltip_text_; }
  virtual std::string GetToolTipUtf8() const;
  virtual void SetToolTip(const std::u16string& text);
  virtual void SetToolTipUtf8(const std::string& text);
  virtual void SetToolTipWidth(int32_t width) { tooltip_width_ = width; }
  virtual int32_t GetToolTipWidth() const { return tooltip_width_; }
  virtual bool IsMenuEnabled() const { return menu_enabled_; }
  virtual void SetMenuEnabled(bool enabled) { menu_enabled_ = enabled; }
  virtual std::u16string GetDataId() const { return data_id_; }
  virtual std::string GetDataIdUtf8() const;
  virtual void SetDataId(const std::u16string& id) { data_id_ = id; }
  virtual void SetDataIdUtf8(const std::string& id);
  virtual UserDataBase* GetUserData() const { return user_data_.get(); }
  virtual void SetUserData(UserDataBase* data) { user_data_.reset(data); }
  virtual void SetVisible(bool visible);
  virtual void SetInheritedVisible(bool visible);
  virtual bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  virtual bool IsMouseEnabled() const { return mouse_enabled_; }
  virtual void SetMouseEnabled(bool enabled) { mouse_enabled_ = enabled; }
  virtual bool IsKeyboardEnabled() const { return keyboard_enabled_; }
  virtual void SetKeyboardEnabled(bool enabled) { keyboard_enabled_ = enabled; }
  virtual bool IsFocused() const { return focused_; }
  virtual void SetFocus();
  virtual bool IsMouseFocused() const { return mouse_focused_; }
  virtual void SetMouseFocused(bool focused) { mouse_focused_ = focused; }
  virtual Control* FindControl(const FindControlProc& proc, void* data, uint32_t flags);
  virtual void DispatchEvent(EventArgs* args);
  virtual void HandleEvent(EventArgs* args);
  virtual bool OnMouseEnter(EventArgs* args);
  virtual bool OnMouseLeave(EventArgs* args);
  virtual bool OnButtonDown(EventArgs* args);
  virtual bool OnButtonUp(EventArgs* args);
  virtual void SetAttribute(const std::u16string& name, const std::u16string& value);
  virtual SIZE MeasureText(SIZE available);
  virtual void Paint(HDC dc, const RECT& dirty);
  virtual void PaintBackgroundColor(HDC dc);
  virtual void PaintBackgroundImage(HDC dc);
  virtual void PaintStateColor(HDC dc);
  virtual void PaintStateImage(HDC dc);
  virtual void PaintText(HDC) {}
  virtual void PaintBorder(HDC dc);
  virtual void SetVisibleDirect(bool visible);
  // Whether a press held by this control survives the window losing the focus (a scroll bar's
  // drag does).
  virtual bool KeepsCaptureOnFocusLoss() const { return false; }

  void SetClass(const std::u16string& classes);
  void ApplyAttributeList(const std::u16string& list);
  void SetBackgroundColor(const std::u16string& name);
  void SetStateColor(ControlStateType state, const std::u16string& name);
  void SetStateImage(ControlStateType state, const std::u16string& image);
  void SetForeStateImage(ControlStateType state, const std::u16string& image);
  void SetBorderColor(const std::u16string& name);
  void SetAlpha(int alpha);
  int GetAlpha() const { return alpha_; }
  void SetHotAlpha(int alpha);
  int GetHotAlpha() const { return hot_alpha_; }
  ControlStateType GetState() const { return state_; }
  void SetState(ControlStateType state);
  POINT GetRenderOffset() const { return render_offset_; }
  void SetRenderOffset(POINT offset);
  void SetRenderOffsetX(int x);
  void SetRenderOffsetY(int y);
  SIZE GetBorderRound() const { return border_round_; }
  void SetBorderRound(SIZE round);
  int GetBorderSize() const { return border_size_; }
  RECT GetSideBorderSizes() const { return side_borders_; }
  bool IsClip() const { return clip_; }
  void SetClip(bool clip) { clip_ = clip; }
  bool IsNoFocus() const { return no_focus_; }
  const RECT& GetPaintRect() const { return paint_rect_; }
  const std::u16string& GetBackgroundColor() const { return background_color_; }
  Image& BackgroundImage() { return background_image_; }
  StateImageTable& StateImages() { return state_images_; }
  StateImageTable& ForeStateImages() { return fore_state_images_; }
  ControlAnimations& Animations() { return animations_; }

  // The entry through which a container paints a child: alpha, clip and round corners applied.
  void AlphaPaint(HDC dc, const RECT& dirty);
  // Draws `image` (loading it first) with an optional modify string and fade (-1: the image's).
  bool DrawImage(HDC dc, Image& image, const std::u16string& modify = std::u16string(),
                 int fade = -1);
  void LoadImage(Image& image);
  void PlayImageAnimation();
  void StopImageAnimation();
  // Builds a record with this control as sender and the window's last mouse position.
  void SendEvent(int32_t type, WPARAM w_param = 0, LPARAM l_param = 0, char16_t key = 0);

  // The handler of markup events: applies `attributes` to the receiver, a control of the window
  // by name, or with "./" (or ".\\") one of this control and its descendants (any letter case).
  bool ApplyAttributesToReceiver(const std::u16string& receiver, const std::u16string& attributes,
                                 EventArgs* args);

  void AttachEvent(int32_t type, const EventHandler& handler) {
    AttachHandler(&code_events_, type, handler);
  }
  void AttachMarkupEvent(int32_t type, const EventHandler& handler) {
    AttachHandler(&markup_events_, type, handler);
  }

 protected:
  // Runs the code handlers for the type and "all", then (still true) the markup ones; false when
  // a list said no or the control went away (*alive false then).
  bool RunOwnHandlers(EventArgs* args, bool* alive);
  // Hands the record to the parent's dispatch.
  void Bubble(EventArgs* args);

  EventMap markup_events_;
  EventMap code_events_;
  std::unique_ptr<UserDataBase> user_data_;
  bool menu_enabled_ = false;
  bool enabled_ = true;
  bool mouse_enabled_ = true;
  bool keyboard_enabled_ = true;
  bool focused_ = false;
  bool mouse_focused_ = false;
  bool no_focus_ = false;
  bool clip_ = false;
  SIZE estimated_size_{0, 0};
  POINT render_offset_{0, 0};
  SIZE border_round_{0, 0};
  RECT margin_{0, 0, 0, 0};
  RECT paint_rect_{0, 0, 0, 0};
  RECT side_borders_{0, 0, 0, 0};
  CursorType cursor_type_ = kCursorArrow;
  ControlStateType state_ = kControlStateNormal;
  int border_size_ = 0;
  int32_t tooltip_width_ = 300;
  int alpha_ = 255;
  int hot_alpha_ = 0;
  std::u16string tooltip_text_;
  std::u16string data_id_;
  std::u16string background_color_;
  StateColorTable state_colors_;
  Image background_image_;
  StateImageTable state_images_;
  StateImageTable fore_state_images_;
  std::u16string border_color_;
  obase::WeakCallbackFlag image_animation_flag_;
  ControlAnimations animations_;

 private:
  void ReArrangeLimit();
};

}  // namespace ui
