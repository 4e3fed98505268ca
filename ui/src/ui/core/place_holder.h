// What the layout of a control tree needs to know about one node: the window, the parent, the
// name, the requested size and its limits, alignment and floating, the placed rectangle,
// visibility, and the marks that drive lazy re-layout.
#pragma once

#include <cstdint>
#include <string>

#include "setup_base/callback/support_weak_callback.h"
#include "winshim/windows.h"

namespace ui {

class Control;
class Window;

// A fixed width or height of -1 stretches, -2 measures the content.
constexpr int32_t kSizeStretch = -1;
constexpr int32_t kSizeAuto = -2;
constexpr int32_t kDefaultMaxSize = 9999999;

enum HorAlignType : int32_t { kHorAlignLeft = 0, kHorAlignCenter = 1, kHorAlignRight = 2 };
enum VerAlignType : int32_t { kVerAlignTop = 0, kVerAlignCenter = 1, kVerAlignBottom = 2 };

class PlaceHolder : public obase::SupportWeakCallback {
 public:
  PlaceHolder() = default;
  PlaceHolder(const PlaceHolder&) = delete;
  PlaceHolder& operator=(const PlaceHolder&) = delete;
  ~PlaceHolder() override = default;

  virtual Window* GetWindow() const { return window_; }
  virtual void BindWindow(Window* window) { window_ = window; }
  virtual void SetWindow(Window* window, Control* parent, bool init);
  virtual void Init() { DoInit(); }
  virtual void DoInit() {}
  virtual SIZE EstimateSize(SIZE available);
  virtual bool IsVisible() const { return visible_ && inherited_visible_; }
  virtual RECT GetPos(bool with_shadow = true) const;
  virtual void SetPos(RECT rect) { rect_ = rect; }
  virtual void Rearrange();
  virtual void ArrangeParent();
  virtual void Arrange();

  // 0 or more, -1 or -2; others and an unchanged value are ignored.
  void SetFixedWidth(int32_t width, bool arrange = true);
  void SetFixedHeight(int32_t height);
  int32_t GetFixedWidth() const { return fixed_width_; }
  int32_t GetFixedHeight() const { return fixed_height_; }
  // Repaints the control's area (shifted by the scroll offset).
  void Invalidate();
  // The scroll position that shifts the control on screen; (0, 0) outside scrolled lists.
  POINT GetScrollOffset() const;
  // A control that paints its children shifted (a scrollable box with something to scroll) gives
  // its scroll position; every other control gives false.
  virtual bool GetContentScroll(SIZE* /*position*/) const { return false; }

  const std::u16string& GetName() const { return name_; }
  void SetName(const std::u16string& name) { name_ = name; }
  Control* GetParent() const { return parent_; }
  int32_t GetMinWidth() const { return min_width_; }
  int32_t GetMinHeight() const { return min_height_; }
  int32_t GetMaxWidth() const { return max_width_; }
  int32_t GetMaxHeight() const { return max_height_; }
  HorAlignType GetHorAlignType() const { return hor_align_; }
  VerAlignType GetVerAlignType() const { return ver_align_; }
  void SetHorAlignType(HorAlignType align) { hor_align_ = align; }
  void SetVerAlignType(VerAlignType align) { ver_align_ = align; }
  bool IsFloat() const { return float_; }
  bool IsReEstimateSize() const { return needs_estimate_; }
  void SetReEstimateSize(bool value) { needs_estimate_ = value; }
  bool IsArranged() const { return needs_arrange_; }
  void SetArranged(bool value) { needs_arrange_ = value; }

 protected:
  Window* window_ = nullptr;
  std::u16string name_;
  int32_t fixed_width_ = kSizeStretch;
  int32_t fixed_height_ = kSizeStretch;
  int32_t min_width_ = -1;
  int32_t min_height_ = -1;
  int32_t max_width_ = kDefaultMaxSize;
  int32_t max_height_ = kDefaultMaxSize;
  Control* parent_ = nullptr;
  RECT rect_{0, 0, 0, 0};
  HorAlignType hor_align_ = kHorAlignLeft;
  VerAlignType ver_align_ = kVerAlignTop;
  bool float_ = false;
  bool needs_estimate_ = true;
  bool visible_ = true;
  bool inherited_visible_ = true;
  bool needs_arrange_ = true;
};

// Whether a fixed width or height may be set to `value`: 0 or more, stretch or auto.
inline bool IsAcceptedFixedSize(int32_t value) {
  return value >= 0 || value == kSizeStretch || value == kSizeAuto;
}

}  // namespace ui
