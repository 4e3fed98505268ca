// A box whose content may be taller or wider than itself: it owns up to two scroll bars that
// keep the scroll position, paints and hit-tests its children shifted by that position, and
// scrolls by line, page, wheel and keys. Vertical line scrolling is eased; a jump to the end can
// slide the content into place; the view can be held at the end while the content grows.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/animation/animation_player.h"
#include "ui/box/box.h"
#include "ui/scroll/scroll_bar.h"

namespace ui {

class ScrollableBox : public Box {
 public:
  static constexpr int32_t kDefaultLineUnit = 30;
  // The line of a line unit of 0.
  static constexpr int32_t kZeroLineUnit = 20;
  static constexpr int32_t kHorizontalLine = 8;
  static constexpr int kEndSlideMaxMs = 650;

  explicit ScrollableBox(Layout* layout = nullptr);
  ~ScrollableBox() override;

  // Control.
  void SetWindow(Window* window, Control* parent, bool init) override;
  void SetMouseEnabled(bool enabled) override;
  void SetPos(RECT rect) override;
  Control* FindControl(const FindControlProc& proc, void* data, uint32_t flags) override;
  void HandleEvent(EventArgs* args) override;
  bool OnMouseEnter(EventArgs* args) override;
  bool OnMouseLeave(EventArgs* args) override;
  void SetAttribute(const std::u16string& name, const std::u16string& value) override;
  void Paint(HDC dc, const RECT& dirty) override;

  // (horizontal, vertical) position and range; 0 for a bar that is absent or inactive.
  virtual SIZE ScrollPosition() const;
  virtual SIZE ScrollRange() const;
  // The scroll position while there is a range to scroll.
  bool GetContentScroll(SIZE* position) const override;
  // Clamps both coordinates into the ranges.
  virtual void SetScrollPosition(int32_t x, int32_t y);
  virtual void SetVerticalScrollPosition(int32_t y);
  // Animated; a delta of -1 scrolls one line unit.
  virtual void ScrollLineUp(int32_t delta);
  virtual void ScrollLineDown(int32_t delta);
  virtual void ScrollPageUp();
  virtual void ScrollPageDown();
  virtual void ScrollToTop();
  virtual void ScrollToBottom(bool arrange, bool animate);
  virtual void ScrollLineLeft();
  virtual void ScrollLineRight();
  virtual void ScrollPageLeft();
  virtual void ScrollPageRight();
  virtual void ScrollToLeft();
  virtual void ScrollToRight();
  virtual void EnableScrollBars(bool vertical, bool horizontal);
  virtual ScrollBar* VerticalScrollBar() const { return vertical_bar_.get(); }
  virtual ScrollBar* HorizontalScrollBar() const { return horizontal_bar_.get(); }
  virtual void UpdateScrollBars(RECT rect, int32_t content_width, int32_t content_height);

  int32_t GetLineUnit() const { return line_unit_ == 0 ? kZeroLineUnit : line_unit_; }
  bool IsHoldEnd() const { return hold_end_; }
  AnimationPlayer& LinePlayer() { return line_player_; }
  AnimationPlayer& EndSlidePlayer() { return end_slide_player_; }

 protected:
  // A bar that exists and has a range.
  static bool IsActive(const ScrollBar* bar) { return bar && bar->GetScrollRange() != 0; }
  // Places the box and its children at `rect` and updates the bars (no hold-end step).
  void LayoutAt(RECT rect);
  // Stops a running line animation where it stands.
  void StopLineAnimation();
  int32_t PageHeight() const;
  int32_t PageWidth() const;

 private:
  // Eases the vertical position from `from` to `to`.
  void StartLineScroll(int32_t from, int32_t to);
  // Sends a scroll event from the box when it belongs to a window.
  void Notify(int32_t type);
  std::unique_ptr<ScrollBar> MakeBar(bool horizontal);

  std::unique_ptr<ScrollBar> vertical_bar_;
  std::unique_ptr<ScrollBar> horizontal_bar_;
  bool in_relayout_ = false;
  int32_t line_unit_ = kDefaultLineUnit;
  bool bars_float_ = true;
  RECT bar_padding_{0, 0, 0, 0};
  bool default_display_bars_ = false;
  bool hold_end_ = false;
  AnimationPlayer line_player_;
  AnimationPlayer end_slide_player_;
};

}  // namespace ui
