// The skinnable scroll bar: two optional end buttons, a rail and a draggable thumb, each drawn
// from state images. A bar owned by a scrollable box forwards every scroll action to it, so the
// box's animated and clamped operations apply; a bar without owner scrolls its own value.
// Holding a button or the rail repeats the action on a 50 ms timer; a thumb drag is applied on the
// same ticks.
#pragma once

#include <cstdint>
#include <string>

#include "setup_base/callback/support_weak_callback.h"
#include "ui/core/control.h"

namespace ui {

class ScrollableBox;

class ScrollBar : public Control {
 public:
  static constexpr int kRepeatMs = 50;
  // Ticks of the repeat timer a held button waits before it repeats.
  static constexpr int kRepeatDelayTicks = 5;

  ScrollBar();
  ~ScrollBar() override;

  void SetPos(RECT rect) override;
  void SetEnabled(bool enabled) override;
  void SetFocus() override;
  void HandleEvent(EventArgs* args) override;
  bool OnMouseEnter(EventArgs* args) override;
  bool OnMouseLeave(EventArgs* args) override;
  bool OnButtonUp(EventArgs* args) override;
  void SetAttribute(const std::u16string& name, const std::u16string& value) override;
  void Paint(HDC dc, const RECT& dirty) override;
  void SetVisibleDirect(bool visible) override;
  bool KeepsCaptureOnFocusLoss() const override { return true; }

  bool IsHorizontal() const { return horizontal_; }
  void SetHorizontal(bool horizontal);
  int32_t GetScrollRange() const { return range_; }
  void SetScrollRange(int32_t range);
  int32_t GetScrollPos() const { return value_; }
  // Takes a range away: range and position 0, the bar hidden and placed again where it stands.
  void Withdraw();
  // Limited to [0, range]; the bar re-lays itself out when the value changed.
  void SetScrollPos(int32_t value);
  int32_t GetLineSize() const { return line_size_; }
  void SetLineSize(int32_t size) { line_size_ = size; }
  void SetThumbMinLength(int32_t length) { thumb_min_length_ = length; }
  ScrollableBox* GetOwner() const { return owner_; }
  void SetOwner(ScrollableBox* owner) { owner_ = owner; }
  bool IsAutoHide() const { return auto_hide_; }
  void SetAutoHide(bool auto_hide) { auto_hide_ = auto_hide; }
  void SetShowButton1(bool show);
  void SetShowButton2(bool show);

  // Rectangles in window coordinates; an all-zero thumb means the bar has no thumb.
  RECT GetButton1Rect() const { return button1_rect_; }
  RECT GetButton2Rect() const { return button2_rect_; }
  RECT GetThumbRect() const { return thumb_rect_; }
  ControlStateType GetButton1State() const { return button1_state_; }
  ControlStateType GetButton2State() const { return button2_state_; }
  ControlStateType GetThumbState() const { return thumb_state_; }
  int32_t GetDragOffset() const { return drag_offset_; }
  int32_t GetRepeatCount() const { return repeat_count_; }

  // One timer tick of a held press (public for the timer closure and for tests).
  void OnRepeatTick();

 private:
  // The bar's length along its axis and its thickness.
  int32_t Length() const;
  int32_t Thickness() const;
  void Relayout() { SetPos(rect_); }
  void ButtonDown(EventArgs* args);
  void ButtonUp(EventArgs* args);
  void DragMove(EventArgs* args);
  void StepBackward();
  void StepForward();
  // Pages towards `point` (window coordinates); nothing over the thumb.
  void PageTowards(POINT point);
  void SetPartStates(ControlStateType state);
  void HandToOwner(EventArgs* args);
  void PaintPart(HDC dc, StateImageTable& images, ControlStateType state, const RECT& part);
  void PaintRail(HDC dc);
  std::u16string DestString(const RECT& part) const;

  bool horizontal_ = false;
  int32_t range_ = 100;
  int32_t value_ = 0;
  int32_t line_size_ = 8;
  int32_t thumb_min_length_ = 40;
  ScrollableBox* owner_ = nullptr;
  POINT drag_start_point_{0, 0};
  int32_t drag_start_value_ = 0;
  int32_t drag_offset_ = 0;
  int32_t repeat_count_ = 0;
  bool show_button1_ = true;
  RECT button1_rect_{0, 0, 0, 0};
  ControlStateType button1_state_ = kControlStateNormal;
  bool show_button2_ = true;
  RECT button2_rect_{0, 0, 0, 0};
  ControlStateType button2_state_ = kControlStateNormal;
  RECT thumb_rect_{0, 0, 0, 0};
  ControlStateType thumb_state_ = kControlStateNormal;
  bool auto_hide_ = true;
  StateImageTable background_images_;
  StateImageTable button1_images_;
  StateImageTable button2_images_;
  StateImageTable thumb_images_;
  StateImageTable rail_images_;
  obase::WeakCallbackFlag repeat_flag_;
};

}  // namespace ui
