/*
 * Gives a control its position, size, state, skin attributes and painting. Skins drive it through
 * SetAttribute, which also expands classes: SetClass looks a class up and feeds its attributes
 * back through SetAttribute, under limits kept per thread. Setters store a value and then either
 * invalidate, when only the look changes, or arrange the parent, when the size may change. Layout
 * asks EstimateSize and answers with SetPos, whose rectangle is in window coordinates. Painting
 * enters at AlphaPaint, which sets up clipping and opacity and calls Paint for the layers. Images
 * load on first use, and drawing a background with several frames starts its timer.
 */
#include "ui/core/control.h"

#include <algorithm>
#include <cwchar>

#include "common/utf.h"
#include "setup_base/log/log.h"
#include "ui/animation/timer_manager.h"
#include "ui/core/skin_classes.h"
#include "ui/core/window.h"
#include "ui/markup/skin_build_scope.h"
#include "ui/render/clip_scope.h"
#include "ui/render/render_helpers.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/image_info.h"
#include "ui/utils/ui_string_util.h"
#include "winshim/gdiplus.h"

namespace ui {
namespace {

// Stands in for a frame whose delay is zero or not given.
constexpr int kDefaultFrameDelayMs = 100;

// Classes applied inside one outermost Control::SetClass. Classes naming classes fan out, so
// a chain that never loops can still ask for an endless amount of work.
constexpr int kMaxClassApplications = 1000;

// The classes whose lists are being applied on this thread, outermost first. The markup builder
// refuses a class that names itself, but tables filled by code, or a window's class shadowed by
// a later global one, can still close a loop; this keeps such a loop from recursing.
struct ClassApplication {
  // The three fields last for one outermost SetClass call: the chain of open classes, the number
  // applied so far, and whether the limit has been logged, so that it is logged once.
  std::vector<std::u16string> active;
  int applied = 0;
  bool budget_reported = false;
};
thread_local ClassApplication t_class_application;

// A surrogate without its partner is replaced rather than failing the conversion.
std::string ToUtf8(const std::u16string& text) {
  std::string utf8;
  common::Utf16ToUtf8(text.data(), text.size(), common::LoneSurrogate::kReplace, &utf8);
  return utf8;
}

// "<n>" marks a line break in tooltips.
std::u16string WithLineBreaks(std::u16string text) {
  ReplaceAll(&text, u"<n>", u"\r\n");
  return text;
}

RECT ReadRect(const std::u16string& text) {
  std::vector<int> v = ReadNumberList(text, 4);
  return RECT{v[0], v[1], v[2], v[3]};
}

// "stretch", "auto" or a number.
int32_t ReadSize(const std::u16string& value) {
  if (value == u"stretch") return kSizeStretch;
  if (value == u"auto") return kSizeAuto;
  return ReadInt(value);
}

// -1 marks a side as not given. One such side is enough to make the whole rectangle count as
// absent, and callers then use their default.
bool AllSet(const RECT& rect) {
  return rect.left != -1 && rect.top != -1 && rect.right != -1 && rect.bottom != -1;
}

}  // namespace

Control::Control()
    : state_colors_(this), state_images_(this), fore_state_images_(this), animations_(this) {}

Control::~Control() {
  // The window drops its pointers first. Cancelling the flag at the end matters because the
  // animation timer's callback captures this control.
  if (window_) window_->ForgetControl(this);
  animations_.Clear();
  image_animation_flag_.Cancel();
}

// The stored rectangle includes the window's shadow, so asking without it subtracts the shadow's
// left and top: with a padding of 10, a left edge of 30 is returned as 20. Code that compares
// controls with each other here passes true.
RECT Control::GetPos(bool with_shadow) const {
  RECT pos = rect_;
  if (!with_shadow && window_ && window_->IsShadowAttached()) {
    RECT padding = window_->GetShadowPadding();
    OffsetRect(&pos, -padding.left, -padding.top);
  }
  return pos;
}

void Control::SetPos(RECT rect) {
  // A rectangle turned inside out collapses to zero size at its left or top edge, so width and
  // height are never negative.
  rect.right = std::max(rect.right, rect.left);
  rect.bottom = std::max(rect.bottom, rect.top);
  // The old place has to be repainted along with the new one, or the control would leave its image
  // behind. Moving from (0,0,10,10) to (20,0,30,10) repaints (0,0,30,10). An empty old rectangle
  // is left out of the union.
  RECT repaint = rect_;
  if (IsRectEmpty(&repaint)) repaint = rect;
  rect_ = rect;
  // Without a window the position is kept, but needs_arrange_ stays as it is and nothing is
  // repainted.
  if (!window_) return;
  needs_arrange_ = false;
  UnionRect(&repaint, &repaint, &rect);
  // Each ancestor cuts the area down to its own rectangle; once nothing is left, the control lies
  // outside what can be seen and no repaint is needed.
  for (Control* ancestor = parent_; ancestor; ancestor = ancestor->GetParent()) {
    const RECT ancestor_rect = ancestor->GetPos(true);
    RECT clipped;
    if (!IntersectRect(&clipped, &repaint, &ancestor_rect)) return;
    repaint = clipped;
  }
  if (IsRectEmpty(&repaint)) return;
  window_->InvalidateArea(repaint);
}

// Fixed sizes win, then the cached estimate, then the background image and the text. The cache
// does not look at the available size, so whatever changes the content has to set needs_estimate_
// again.
SIZE Control::EstimateSize(SIZE available) {
  if (fixed_width_ != kSizeAuto && fixed_height_ != kSizeAuto)
    return SIZE{fixed_width_, fixed_height_};
  if (!needs_estimate_) return estimated_size_;
  Image* image = GetBackgroundImage();
  // An image with a full source rectangle sets the fixed size itself: a source of 0,0,24,16 makes
  // the control 24 by 16. The parent is arranged only when a side really changes, and this path
  // leaves needs_estimate_ set.
  if (image && AllSet(image->attribute.source)) {
    const RECT& source = image->attribute.source;
    int32_t width = source.right - source.left;
    int32_t height = source.bottom - source.top;
    if (width != fixed_width_ && IsAcceptedFixedSize(width)) {
      fixed_width_ = width;
      ArrangeParent();
    }
    if (height != fixed_height_ && IsAcceptedFixedSize(height)) {
      fixed_height_ = height;
      ArrangeParent();
    }
    return SIZE{fixed_width_, fixed_height_};
  }
  SIZE size{fixed_width_, fixed_height_};
  if (image) {
    LoadImage(*image);
    if (image->info) {
      if (size.cx == kSizeAuto) size.cx = image->info->width();
      if (size.cy == kSizeAuto) size.cy = image->info->height();
    }
  }
  // Cleared before MeasureText, so an override that sets the flag again keeps its result from
  // being cached.
  needs_estimate_ = false;
  SIZE text = MeasureText(available);
  // On an automatic side the larger of image and text counts: an image 20 wide with a text 35 wide
  // gives 35. A fixed side is not touched.
  if (fixed_width_ == kSizeAuto) size.cx = std::max(size.cx, text.cx);
  if (fixed_height_ == kSizeAuto) size.cy = std::max(size.cy, text.cy);
  estimated_size_ = size;
  return size;
}

SIZE Control::MeasureText(SIZE) { return SIZE{0, 0}; }

// An explicit background wins over the state images. Sizing and frame animation both go through
// this choice, so a control without a background is measured and animated by its first state
// image.
Image* Control::GetBackgroundImage() {
  if (!background_image_.attribute.file.empty()) return &background_image_;
  return state_images_.GetFirstImage();
}

void Control::SetMargin(const RECT& margin) {
  margin_ = margin;
  ArrangeParent();
}

std::string Control::GetToolTipUtf8() const { return ToUtf8(tooltip_text_); }

void Control::SetToolTip(const std::u16string& text) { tooltip_text_ = WithLineBreaks(text); }

void Control::SetToolTipUtf8(const std::string& text) {
  std::u16string wide = Utf8ToWideReplacing(text.data(), text.size());
  if (wide == tooltip_text_) return;
  tooltip_text_ = WithLineBreaks(wide);
  Invalidate();
}

std::string Control::GetDataIdUtf8() const { return ToUtf8(data_id_); }

void Control::SetDataIdUtf8(const std::string& id) {
  data_id_ = Utf8ToWideReplacing(id.data(), id.size());
}

// Goes through the animations, while SetVisibleDirect changes the flag at once.
void Control::SetVisible(bool visible) {
  if (visible)
    animations_.Appear();
  else
    animations_.Disappear();
}

void Control::SetVisibleDirect(bool visible) {
  if (visible == visible_) return;
  // Taken before the flag changes. The parent is arranged only if the control's effective
  // visibility differs afterwards, not whenever its own flag does.
  bool was_visible = IsVisible();
  visible_ = visible;
  focused_ = false;
  // A hidden control must not keep the window's focus, or key input would go on reaching it.
  if (!visible && window_ && window_->GetFocus() == this) window_->SetFocus(nullptr);
  if (IsVisible() != was_visible) ArrangeParent();
  if (!IsVisible()) StopImageAnimation();
}

void Control::SetInheritedVisible(bool visible) {
  inherited_visible_ = visible;
  if (!visible && window_ && window_->GetFocus() == this) window_->SetFocus(nullptr);
  if (!IsVisible()) StopImageAnimation();
}

void Control::SetEnabled(bool enabled) {
  // The early return keeps a repeated call from resetting a hot or pushed state to normal.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) {
    state_ = kControlStateNormal;
    // The hover fade starts from nothing, so a control enabled again does not show a leftover
    // highlight.
    hot_alpha_ = 0;
  } else {
    state_ = kControlStateDisabled;
  }
  Invalidate();
}

void Control::SetFocus() {
  if (no_focus_ || !window_) return;
  window_->SetFocus(this);
}

// Returns what the callback returns, or null when a filter rejects the control. With kFindHitTest,
// data must point to a POINT in the window coordinates that GetPos(true) uses; without that flag,
// data is only handed to the callback.
Control* Control::FindControl(const FindControlProc& proc, void* data, uint32_t flags) {
  if ((flags & kFindVisible) && !IsVisible()) return nullptr;
  if ((flags & kFindEnabled) && !IsEnabled()) return nullptr;
  if (flags & kFindHitTest) {
    RECT pos = GetPos(true);
    if (!mouse_enabled_ || !PtInRect(&pos, *static_cast<POINT*>(data))) return nullptr;
  }
  return proc(this, data);
}

// Applies space-separated classes in order, so a later class overrides an earlier one. A class
// list may itself hold a "class" attribute, which re-enters this method through SetAttribute; the
// thread's state is what ties the nested calls together.
void Control::SetClass(const std::u16string& classes) {
  ClassApplication& state = t_class_application;
  for (const std::u16string& name : SplitString(classes, u" ")) {
    // Checks only the classes still open, so the same class may be applied twice in a row. If a
    // names b and b names a, the inner a is skipped and the rest of b goes on.
    if (std::find(state.active.begin(), state.active.end(), name) != state.active.end()) {
      obase::LogWriter{obase::LV_ERR, __LINE__, __FILE__}.PrintW(
          u"skin class \"%s\" refers to itself; not applied again", name);
      continue;
    }
    std::u16string list = LookUpClassAttributes(name, window_);
    if (list.empty()) continue;
    // The count covers the outermost call with everything nested in it. Depth alone would not do:
    // ten classes that each name ten others are a hundred applications at only two levels.
    if (state.applied >= kMaxClassApplications) {
      if (!state.budget_reported)
        obase::LogWriter{obase::LV_ERR, __LINE__, __FILE__}.PrintW(
            u"skin classes name more than %d classes in one another; \"%s\" and the rest are "
            u"not applied",
            kMaxClassApplications, name);
      state.budget_reported = true;
      break;
    }
    // Each control of a skin applies its classes anew: a long list costs its length every time.
    if (!SkinBuildScope::CountAppliedCharacters(list.size())) break;
    ++state.applied;
    // The name has to be on the stack before the list is applied, since the nested SetClass calls
    // look for it there.
    state.active.push_back(name);
    ApplyAttributeList(list);
    state.active.pop_back();
  }
  // In a nested call the outer class is still on the stack, so only the outermost call resets the
  // count and the log flag.
  if (state.active.empty()) state = ClassApplication();
}

void Control::ApplyAttributeList(const std::u16string& list) {
  ForEachListedAttribute(list, [this](const std::u16string& name, const std::u16string& value) {
    SetAttribute(name, value);
  });
}

// A floating control takes no part in its parent's flow, so a new limit concerns only the control
// itself.
void Control::ReArrangeLimit() {
  if (float_)
    Rearrange();
  else
    ArrangeParent();
}

// The first matching branch wins, and a name that matches none is ignored. The order matters where
// names overlap: "bkimage" has to come before the branch that takes names ending in "image". An
// unknown alignment or cursor value leaves the old setting.
void Control::SetAttribute(const std::u16string& name, const std::u16string& value) {
  static const std::u16string kStates[] = {u"normal", u"hot", u"pushed", u"disabled"};
  if (name == u"class") {
    SetClass(value);
  } else if (name == u"halign") {
    if (value == u"left") hor_align_ = kHorAlignLeft;
    if (value == u"center") hor_align_ = kHorAlignCenter;
    if (value == u"right") hor_align_ = kHorAlignRight;
  } else if (name == u"valign") {
    if (value == u"top") ver_align_ = kVerAlignTop;
    if (value == u"center") ver_align_ = kVerAlignCenter;
    if (value == u"bottom") ver_align_ = kVerAlignBottom;
  } else if (name == u"margin") {
    SetMargin(ReadRect(value));
  } else if (name == u"bkcolor" || name == u"bkcolor1") {
    // Leading blanks are dropped, because the colour is looked up by its exact name.
    size_t start = 0;
    while (start < value.size() && value[start] <= u' ') ++start;
    SetBackgroundColor(value.substr(start));
  } else if (name == u"normalcolor" || name == u"hotcolor" || name == u"pushedcolor" ||
             name == u"disabledcolor") {
    for (int state = 0; state < 4; ++state)
      if (name == kStates[state] + u"color")
        SetStateColor(static_cast<ControlStateType>(state), value);
  } else if (name == u"bordercolor") {
    SetBorderColor(value);
  } else if (name == u"bordersize") {
    // A single number is a uniform border and clears the side widths, which PaintBorder would
    // otherwise prefer. Four numbers set the sides and leave border_size_ alone.
    if (value.find(u',') == std::u16string::npos) {
      border_size_ = ReadInt(value);
      side_borders_ = RECT{0, 0, 0, 0};
    } else {
      side_borders_ = ReadRect(value);
    }
    Invalidate();
  } else if (name == u"leftbordersize") {
    side_borders_.left = ReadInt(value);
    Invalidate();
  } else if (name == u"topbordersize") {
    side_borders_.top = ReadInt(value);
    Invalidate();
  } else if (name == u"rightbordersize") {
    side_borders_.right = ReadInt(value);
    Invalidate();
  } else if (name == u"bottombordersize") {
    side_borders_.bottom = ReadInt(value);
    Invalidate();
  } else if (name == u"borderround") {
    std::vector<int> v = ReadNumberList(value, 2);
    SetBorderRound(SIZE{v[0], v[1]});
  } else if (name == u"width") {
    SetFixedWidth(ReadSize(value));
  } else if (name == u"height") {
    SetFixedHeight(ReadSize(value));
  } else if (name == u"maxwidth" || name == u"maxheight") {
    int32_t size = ReadSize(value);
    int32_t& field = name == u"maxwidth" ? max_width_ : max_height_;
    if (size == field) return;
    field = size;
    ReArrangeLimit();
  } else if (name == u"minwidth" || name == u"minheight") {
    int32_t size = ReadInt(value);
    int32_t& field = name == u"minwidth" ? min_width_ : min_height_;
    // Negative minimums are ignored, and an unchanged value costs no new layout.
    if (size < 0 || size == field) return;
    field = size;
    ReArrangeLimit();
  } else if (name == u"bkimage") {
    // Has to come before the new image string, because stopping works on the image that is current
    // at that moment.
    StopImageAnimation();
    background_image_.AssignImageString(value);
    // An automatic side can take its size from the image, so the parent has to arrange; with both
    // sides fixed a repaint is enough.
    if (fixed_width_ == kSizeAuto || fixed_height_ == kSizeAuto)
      ArrangeParent();
    else
      Invalidate();
  } else if (name == u"name") {
    name_ = value;
  } else if (name == u"tooltip") {
    SetToolTip(value);
  } else if (name == u"dataid") {
    SetDataId(value);
  } else if (name == u"enabled") {
    SetEnabled(IsTrue(value));
  } else if (name == u"mouse") {
    SetMouseEnabled(IsTrue(value));
  } else if (name == u"keyboard") {
    SetKeyboardEnabled(IsTrue(value));
  } else if (name == u"visible") {
    SetVisibleDirect(IsTrue(value));
  } else if (name == u"fadevisible") {
    SetVisible(IsTrue(value));
  } else if (name == u"float") {
    bool value_float = IsTrue(value);
    if (value_float == float_) return;
    float_ = value_float;
    ArrangeParent();
  } else if (name == u"menu") {
    SetMenuEnabled(IsTrue(value));
  } else if (name == u"nofocus") {
    no_focus_ = true;
  } else if (name == u"alpha") {
    SetAlpha(ReadInt(value));
  } else if (name == u"state") {
    for (int state = 0; state < 4; ++state) {
      if (value != kStates[state]) continue;
      state_ = static_cast<ControlStateType>(state);
      // The hover alpha is set along with the state, so a state forced by the skin shows fully at
      // once instead of part way through a fade.
      if (state == kControlStateNormal) hot_alpha_ = 0;
      if (state == kControlStateHot) hot_alpha_ = 255;
      Invalidate();
    }
  } else if (name == u"cursortype") {
    if (value == u"arrow") cursor_type_ = kCursorArrow;
    if (value == u"hand") cursor_type_ = kCursorHand;
    if (value == u"ibeam") cursor_type_ = kCursorIbeam;
  } else if (name.size() > 5 && name.compare(name.size() - 5, 5, u"image") == 0) {
    for (int state = 0; state < 4; ++state) {
      if (name == kStates[state] + u"image")
        SetStateImage(static_cast<ControlStateType>(state), value);
      if (name == u"fore" + kStates[state] + u"image")
        SetForeStateImage(static_cast<ControlStateType>(state), value);
    }
  } else if (name == u"renderoffset") {
    std::vector<int> v = ReadNumberList(value, 2);
    SetRenderOffset(POINT{v[0], v[1]});
  } else if (name == u"fadealpha") {
    animations_.SetFadeAlpha(IsTrue(value));
  } else if (name == u"fadehot") {
    animations_.SetFadeHot(IsTrue(value));
  } else if (name == u"fadewidth") {
    animations_.SetFadeWidth(IsTrue(value));
  } else if (name == u"fadeheight") {
    animations_.SetFadeHeight(IsTrue(value));
  } else if (name == u"fadeinoutxfromleft" || name == u"fadeinoutxfromright") {
    animations_.SetFadeInOutX(IsTrue(value), name == u"fadeinoutxfromright");
  } else if (name == u"fadeinoutyfromtop" || name == u"fadeinoutyfrombottom") {
    animations_.SetFadeInOutY(IsTrue(value), name == u"fadeinoutyfrombottom");
  }
}

void Control::SetBackgroundColor(const std::u16string& name) {
  if (name == background_color_) return;
  background_color_ = name;
  Invalidate();
}

void Control::SetStateColor(ControlStateType state, const std::u16string& name) {
  if (state_colors_[state] == name) return;
  // Giving a hot colour turns hover fading on. A skin that wants none has to write fadehot after
  // the colour; the hot images below act the same way.
  if (state == kControlStateHot) animations_.SetFadeHot(true);
  state_colors_[state] = name;
  Invalidate();
}

void Control::SetStateImage(ControlStateType state, const std::u16string& image) {
  if (state == kControlStateHot) animations_.SetFadeHot(true);
  state_images_[state].AssignImageString(image);
  if (fixed_width_ == kSizeAuto || fixed_height_ == kSizeAuto)
    ArrangeParent();
  else
    Invalidate();
}

void Control::SetForeStateImage(ControlStateType state, const std::u16string& image) {
  if (state == kControlStateHot) animations_.SetFadeHot(true);
  fore_state_images_[state].AssignImageString(image);
  Invalidate();
}

void Control::SetBorderColor(const std::u16string& name) {
  if (name == border_color_) return;
  border_color_ = name;
  Invalidate();
}

void Control::SetAlpha(int alpha) {
  // An opacity: whatever a skin writes, 0..255.
  alpha_ = std::clamp(alpha, 0, 255);
  Invalidate();
}

void Control::SetHotAlpha(int alpha) {
  hot_alpha_ = alpha;
  Invalidate();
}

void Control::SetState(ControlStateType state) {
  state_ = state;
  Invalidate();
}

void Control::SetRenderOffset(POINT offset) {
  render_offset_ = offset;
  Invalidate();
}

void Control::SetRenderOffsetX(int x) { SetRenderOffset(POINT{x, render_offset_.y}); }

void Control::SetRenderOffsetY(int y) { SetRenderOffset(POINT{render_offset_.x, y}); }

void Control::SetBorderRound(SIZE round) {
  border_round_ = round;
  Invalidate();
}

// Resolves the file and fetches the shared image. A relative path is put under the resource root
// and the window's folder. The result can be null, so callers test image.info.
void Control::LoadImage(Image& image) {
  std::u16string path = image.attribute.file;
  if (PathIsRelative(path)) {
    std::u16string folder = window_ ? window_->GetResourcePath() : std::u16string();
    path = GlobalRegistry::GetResourceRoot() + folder + path;
  }
  // Normalised before the comparison, so that the same file written with other separators is not
  // fetched again.
  path = NormalizePathSeparators(path);
  if (image.info && image.info->path() == path) return;
  image.info = GlobalRegistry::GetImage(path);
}

// Returns true when the image was drawn or its animation was started, and false when there is
// nothing to draw, which lets callers fall back to another state's image. A fade of -1 uses the
// image's own fade.
bool Control::DrawImage(HDC dc, Image& image, const std::u16string& modify, int fade) {
  if (image.attribute.file.empty()) return false;
  LoadImage(image);
  if (!image.info || image.info->frames().empty()) {
    image.ClearAttribute();
    return false;
  }
  // Works on a copy, so the modifications hold for this one call and the image keeps its skin
  // settings.
  ImageAttribute attribute = image.attribute;
  if (!modify.empty()) attribute.ApplyImageString(modify);
  RECT dest = rect_;
  if (AllSet(attribute.dest)) {
    dest = attribute.dest;
    // Skins write dest relative to the control: 5,5,20,20 in a control at (100, 50) becomes (105,
    // 55, 120, 70).
    OffsetRect(&dest, rect_.left, rect_.top);
  }
  RECT source = attribute.source;
  if (!AllSet(source)) source = RECT{0, 0, image.info->width(), image.info->height()};
  Image* background = GetBackgroundImage();
  // A background with several frames that is not running yet is started instead of drawn. Starting
  // it invalidates the control, and the next paint draws the first frame.
  if (background && background->info && background->info->frames().size() > 1 &&
      !background->playing) {
    PlayImageAnimation();
    return true;
  }
  // Keeps the index inside the frames: -1 becomes 0, and 7 in an image of 4 frames becomes 3. The
  // frame list was found not to be empty above.
  size_t frame = std::min<size_t>(static_cast<size_t>(std::max(image.frame_index, 0)),
                                  image.info->frames().size() - 1);
  uint8_t draw_fade = fade == -1 ? attribute.fade : static_cast<uint8_t>(fade);
  RenderHelpers::DrawImage(dc, paint_rect_, image.info->frames()[frame], dest, source,
                           attribute.corner, draw_fade, attribute.xtiled, attribute.ytiled);
  return true;
}

// Both the start and the timer's tick: the first call shows frame 0 and adds the timer, and later
// calls move on by one frame.
void Control::PlayImageAnimation() {
  Image* image = GetBackgroundImage();
  if (!image || !image->info) return;
  const std::vector<uint32_t>& delays = image->info->frame_delays();
  size_t frames = image->info->frames().size();
  auto delay_of = [&](size_t frame) {
    uint32_t delay = frame < delays.size() ? delays[frame] : 0;
    // Delays are counted in hundredths of a second, so 5 means 50 milliseconds.
    return delay == 0 ? static_cast<uint32_t>(kDefaultFrameDelayMs) : delay * 10;
  };
  auto tick = [this] { PlayImageAnimation(); };
  if (!image->playing) {
    image->frame_index = 0;
    image->playing = true;
    image_animation_flag_.Cancel();
    TimerManager::Instance()->AddTimer(image_animation_flag_.GetWeakFlag(), tick, delay_of(0), -1);
  } else if (frames > 0) {
    size_t previous = static_cast<size_t>(image->frame_index);
    // Wraps after the last frame: with 3 frames, 2 is followed by 0. The frames > 0 test above
    // protects the division.
    size_t next = (previous + 1) % frames;
    image->frame_index = static_cast<int32_t>(next);
    // The running timer serves on while the delay stays the same; a different delay needs the old
    // timer cancelled before a new one is added, or both would advance the frames.
    if (delay_of(next) != delay_of(previous)) {
      image_animation_flag_.Cancel();
      TimerManager::Instance()->AddTimer(image_animation_flag_.GetWeakFlag(), tick, delay_of(next),
                                         -1);
    }
  }
  Invalidate();
}

void Control::StopImageAnimation() {
  Image* image = GetBackgroundImage();
  if (!image || !image->info || image->info->frames().size() <= 1) return;
  // Clearing the flag lets the next DrawImage start the animation again, from frame 0.
  image->playing = false;
  image_animation_flag_.Cancel();
}

// Opaque controls paint straight into the target. Others paint into a bitmap of their own size,
// which is then blended as a whole, so overlapping layers inside the control do not show through
// one another.
void Control::AlphaPaint(HDC dc, const RECT& dirty) {
  RECT overlap;
  if (alpha_ == 0 || !IntersectRect(&overlap, &rect_, &dirty)) return;
  ClipScope clip;
  clip.ClipRect(dc, rect_, clip_);
  ClipScope round;
  round.ClipRoundRect(dc, rect_, border_round_.cx, border_round_.cy,
                      border_round_.cx > 0 || border_round_.cy > 0);
  if (alpha_ == 255) {
    POINT old{0, 0};
    // Moving the origin by a positive offset shifts the drawing left and up: an offset of 10 draws
    // x = 100 at 90. The old origin is put back for whoever paints next.
    OffsetWindowOrgEx(dc, render_offset_.x, render_offset_.y, &old);
    Paint(dc, dirty);
    SetWindowOrgEx(dc, old.x, old.y, nullptr);
    return;
  }
  int width = rect_.right - rect_.left;
  int height = rect_.bottom - rect_.top;
  HDC memory = CreateCompatibleDC(dc);
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, with its first row at the top.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
  // Paint draws in window coordinates; this origin maps the control's corner to pixel (0, 0) of
  // the bitmap.
  SetWindowOrgEx(memory, rect_.left + render_offset_.x, rect_.top + render_offset_.y, nullptr);
  // The whole control is painted rather than the dirty part, because the bitmap starts out blank
  // and all of it is blended.
  Paint(memory, rect_);
  // AlphaBlend reads its source in logical coordinates, so the origin has to be zero again for (0,
  // 0) to be the bitmap's corner.
  SetWindowOrgEx(memory, 0, 0, nullptr);
  // The control's opacity multiplies the alpha of each pixel; 128 leaves about half of it.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha_), AC_SRC_ALPHA};
  AlphaBlend(dc, rect_.left, rect_.top, width, height, memory, 0, 0, width, height, blend);
  // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
  // first.
  SelectObject(memory, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

void Control::Paint(HDC dc, const RECT& dirty) {
  // Sets paint_rect_, which the steps below use, so they depend on being called from here. They
  // run from back to front: a later layer covers an earlier one.
  if (!IntersectRect(&paint_rect_, &dirty, &rect_)) return;
  PaintBackgroundColor(dc);
  PaintBackgroundImage(dc);
  PaintStateColor(dc);
  PaintStateImage(dc);
  PaintText(dc);
  PaintBorder(dc);
}

void Control::PaintBackgroundColor(HDC dc) {
  if (background_color_.empty()) return;
  uint32_t argb = GlobalRegistry::GetTextColor(background_color_);
  if (argb == 0) return;
  // A translucent colour is filled over the whole control, and an opaque one only where repainting
  // is due. A colour value of 0 has already been treated as none.
  RenderHelpers::FillColor(dc, (argb >> 24) < 255 ? rect_ : paint_rect_, argb, 255);
}

void Control::PaintBackgroundImage(HDC dc) { DrawImage(dc, background_image_); }

void Control::PaintStateColor(HDC dc) { state_colors_.Paint(dc, paint_rect_, state_); }

void Control::PaintStateImage(HDC dc) {
  state_images_.Paint(dc, state_, std::u16string());
  fore_state_images_.Paint(dc, state_, std::u16string());
}

void Control::PaintBorder(HDC dc) {
  if (border_color_.empty()) return;
  uint32_t argb = GlobalRegistry::GetTextColor(border_color_);
  if (argb == 0) return;
  Gdiplus::Graphics graphics(dc);
  const RECT& r = rect_;
  auto pen_of = [argb](int width) {
    return Gdiplus::Pen(Gdiplus::Color(argb), static_cast<Gdiplus::REAL>(width));
  };
  const RECT& s = side_borders_;
  // One side width above zero is enough for the sides to replace the uniform border altogether.
  if (s.left > 0 || s.top > 0 || s.right > 0 || s.bottom > 0) {
    if (s.left > 0) {
      Gdiplus::Pen pen = pen_of(s.left);
      // A pen is centred on its line, so the line moves inwards by half the width: a 4 wide border
      // on an edge at 0 is drawn at 2 and covers 0 to 4. A 1 wide line includes its end point and
      // therefore stops one pixel earlier.
      int x = r.left + s.left / 2;
      graphics.DrawLine(&pen, x, r.top, x, s.left == 1 ? r.bottom - 1 : r.bottom);
    }
    if (s.top > 0) {
      Gdiplus::Pen pen = pen_of(s.top);
      int y = r.top + s.top / 2;
      graphics.DrawLine(&pen, r.left, y, s.top == 1 ? r.right - 1 : r.right, y);
    }
    if (s.right > 0) {
      Gdiplus::Pen pen = pen_of(s.right);
      // Rounded up, so that an odd width stays inside: with the edge at 100, a width of 1 is drawn
      // at 99, and a width of 3 at 98 covers pixels 97 to 99.
      int x = r.right - (s.right + 1) / 2;
      graphics.DrawLine(&pen, x, r.top, x, s.right == 1 ? r.bottom - 1 : r.bottom);
    }
    if (s.bottom > 0) {
      Gdiplus::Pen pen = pen_of(s.bottom);
      int y = r.bottom - (s.bottom + 1) / 2;
      graphics.DrawLine(&pen, r.left, y, s.bottom == 1 ? r.right - 1 : r.right, y);
    }
    return;
  }
  int w = border_size_;
  if (w <= 0) return;
  Gdiplus::Pen pen = pen_of(w);
  int odd = w % 2;
  int left = r.left + w / 2;
  int top = r.top + w / 2;
  // An odd pen needs one pixel less to stay inside. For a control from 0 to 100, a width of 1
  // gives a rectangle of 99 starting at 0, and a width of 2 gives 98 starting at 1, so both have
  // their far edge at 99.
  graphics.DrawRectangle(&pen, left, top, r.right - w / 2 - left - odd,
                         r.bottom - w / 2 - top - odd);
}

}  // namespace ui
