// A control that shows a text (given directly or by a text id of the language table) with a
// font, per-state text colours, alignment flags and a padding, and sizes itself to it. Made
// over Control ("Label", auto-sized) and over Box ("LabelBox", stretching).
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>

#include "common/utf.h"
#include "ui/box/box.h"
#include "ui/core/control.h"
#include "ui/core/window.h"
#include "ui/render/render_helpers.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/muti_lan_support.h"
#include "ui/utils/ui_string_util.h"

namespace ui {

// Applies the words of an "align" value to a text style.
uint32_t ApplyAlignWords(uint32_t style, const std::u16string& value);

// Text, font, padding and style are kept here, while T supplies geometry, state and animations.
// Setters end in a repaint, or in a new layout where the size may depend on the text; measuring
// and painting both work from ResolvedText.
template <typename T>
class LabelTemplate : public T {
 public:
  LabelTemplate() : text_colors_(this) {
    text_colors_[kControlStateNormal] = GlobalRegistry::GetDefaultTextColorName();
    text_colors_[kControlStateDisabled] = GlobalRegistry::GetDisabledTextColorName();
    // Over Control both sides follow the text; over Box the sizes that the base has set stay in
    // force.
    if (std::is_same<T, Control>::value) {
      this->fixed_width_ = kSizeAuto;
      this->fixed_height_ = kSizeAuto;
    }
  }

  virtual std::u16string ResolvedText() const {
    // A direct text wins over the text id, so the id shows through again once the text is set to
    // empty.
    if (!text_.empty()) return text_;
    return MutiLanSupport::GetInstance()->GetText(text_id_);
  }
  virtual std::string ResolvedTextUtf8() const {
    std::u16string text = ResolvedText();
    std::string utf8;
    // An unpaired surrogate is replaced, so it does not stop the conversion.
    common::Utf16ToUtf8(text.data(), text.size(), common::LoneSurrogate::kReplace, &utf8);
    return utf8;
  }
  virtual void SetText(const std::u16string& text) {
    if (text == text_) return;
    text_ = text;
    RelayoutOrRepaint();
  }
  virtual void SetTextUtf8(const std::string& text) {
    SetText(Utf8ToWideReplacing(text.data(), text.size()));
  }
  virtual void SetTextIdentifier(const std::u16string& id) {
    if (id == text_id_) return;
    text_id_ = id;
    RelayoutOrRepaint();
  }

  void SetAttribute(const std::u16string& name, const std::u16string& value) override {
    if (name == u"align") {
      // The words work on the present style, so what they do not touch is kept from earlier
      // "align" values.
      text_style_ = ApplyAlignWords(text_style_, value);
    } else if (name == u"endellipsis") {
      if (value == u"true")
        text_style_ |= kTextEndEllipsis;
      else
        text_style_ &= ~static_cast<uint32_t>(kTextEndEllipsis);
    } else if (name == u"linelimit") {
      bool limit = value == u"true";
      if (limit == line_limit_) return;
      line_limit_ = limit;
      this->Invalidate();
    } else if (name == u"text") {
      SetText(value);
    } else if (name == u"textid") {
      SetTextIdentifier(value);
    } else if (name == u"font") {
      font_id_ = static_cast<int>(ReadNumberList(value, 1)[0]);
      this->Invalidate();
    } else if (name == u"normaltextcolor") {
      SetTextColor(kControlStateNormal, value);
    } else if (name == u"hottextcolor") {
      // Giving a hot colour also turns on the hot fade, whose player PaintText looks for.
      this->animations_.SetFadeHot(true);
      SetTextColor(kControlStateHot, value);
    } else if (name == u"pushedtextcolor") {
      SetTextColor(kControlStatePushed, value);
    } else if (name == u"disabledtextcolor") {
      SetTextColor(kControlStateDisabled, value);
    } else if (name == u"textpadding") {
      std::vector<int> v = ReadNumberList(value, 4);
      // The order is left, top, right, bottom: "1,2,3,4" puts 1 on the left and 4 at the bottom.
      text_padding_ = RECT{v[0], v[1], v[2], v[3]};
      RelayoutOrRepaint();
    } else if (name == u"singleline") {
      bool single = value == u"true";
      if (single == single_line_) return;
      single_line_ = single;
      this->Invalidate();
    } else {
      T::SetAttribute(name, value);
    }
  }

  // Measures the text and adds the padding on the sides that are auto-sized. With a fixed height
  // the result carries at most a width, and an empty text takes no room at all, padding included.
  SIZE MeasureText(SIZE available) override {
    UpdateSingleLineBit();
    // Stretching and auto widths are negative, so they turn into a limit of 0.
    int limit = this->fixed_width_ >= 0 ? this->fixed_width_ : 0;
    std::u16string text = ResolvedText();
    if (text.empty()) return SIZE{0, 0};
    MeasureDC dc(this->window_);
    RECT measured = RenderHelpers::MeasureText(dc.get(), text, font_id_, text_style_, limit);
    LONG w = measured.right - measured.left;
    LONG h = measured.bottom - measured.top;
    const RECT& p = text_padding_;
    SIZE result{0, 0};
    if (this->fixed_width_ == kSizeAuto) result.cx = w + p.left + p.right;
    if (this->fixed_height_ != kSizeAuto) return result;
    if (!single_line_ && this->fixed_width_ == kSizeAuto && this->max_width_ == kSizeStretch) {
      // The result now depends on the available width, so it stays marked for a new estimate when
      // that width changes.
      this->needs_estimate_ = true;
      LONG room = available.cx - p.left - p.right;
      // With 200 available and a padding of 10 on both sides the room is 180. A text 300 wide is
      // measured again at 180 for its wrapped height, and the label comes out 200 wide.
      if (w > room) {
        RECT wrapped = RenderHelpers::MeasureText(dc.get(), text, font_id_, text_style_,
                                                  static_cast<int>(std::max<LONG>(room, 0)));
        w = room;
        h = wrapped.bottom - wrapped.top;
      }
    }
    return SIZE{w + p.left + p.right, h + p.top + p.bottom};
  }

  void PaintText(HDC dc) override {
    std::u16string text = ResolvedText();
    if (text.empty()) return;
    RECT rect = PaddedRect();
    int32_t state = this->state_;
    // An empty colour falls back step by step: pushed to hot, then hot to normal. The order of the
    // two checks matters, since a pushed label with neither colour has to pass through both to
    // reach normal.
    if (state == kControlStatePushed && text_colors_[kControlStatePushed].empty())
      state = kControlStateHot;
    if (state == kControlStateHot && text_colors_[kControlStateHot].empty())
      state = kControlStateNormal;
    if (state == kControlStateDisabled && text_colors_[kControlStateDisabled].empty())
      state = kControlStateNormal;
    // Repeated before each paint, because the "align" words can set or clear the same bit in the
    // style.
    UpdateSingleLineBit();
    bool hot_fade = this->animations_.GetPlayer(AnimationKind::kFadeHot) != nullptr;
    if (hot_fade && (state == kControlStateNormal || state == kControlStateHot) &&
        !text_colors_[kControlStateHot].empty()) {
      // The normal text is painted in full and the hot one over it at the current fade alpha, so
      // the colour shifts gradually. A hot alpha of 0 leaves the normal text alone.
      if (!text_colors_[kControlStateNormal].empty())
        DrawIn(dc, rect, text, text_colors_[kControlStateNormal], 255, line_limit_);
      if (this->hot_alpha_ > 0)
        DrawIn(dc, rect, text, text_colors_[kControlStateHot], this->hot_alpha_, line_limit_);
      return;
    }
    DrawIn(dc, rect, text, text_colors_[state], 255, line_limit_);
  }

  uint32_t GetTextStyle() const { return text_style_; }
  int GetFontId() const { return font_id_; }
  RECT GetTextPadding() const { return text_padding_; }
  // The direct text as it was set; a label that shows a text id returns an empty string here.
  const std::u16string& GetText() const { return text_; }
  std::u16string GetTextColor(int32_t state) { return text_colors_[state]; }
  void SetTextColor(int32_t state, const std::u16string& name) {
    text_colors_[state] = name;
    this->Invalidate();
  }

 protected:
  // The window's paint context, or a memory one while there is none.
  class MeasureDC {
   public:
    explicit MeasureDC(Window* window)
        : dc_(window && window->GetPaintDC() ? window->GetPaintDC() : nullptr) {
      // A context created here is remembered as owned and deleted in the destructor; the window's
      // paint context is borrowed and must not be.
      if (!dc_) owned_ = dc_ = CreateCompatibleDC(nullptr);
    }
    ~MeasureDC() {
      if (owned_) DeleteDC(owned_);
    }
    HDC get() const { return dc_; }

   private:
    HDC dc_;
    HDC owned_ = nullptr;
  };

  void RelayoutOrRepaint() {
    // An auto side may change its length with the content, so the parent has to arrange again;
    // fixed and stretching sides need just a repaint.
    if (this->fixed_width_ == kSizeAuto || this->fixed_height_ == kSizeAuto)
      this->ArrangeParent();
    else
      this->Invalidate();
  }
  // single_line_ has the last word over the style bit: "left" in an "align" value clears the bit,
  // and this puts it back as long as single_line_ is true.
  void UpdateSingleLineBit() {
    if (single_line_)
      text_style_ |= kTextSingleLine;
    else
      text_style_ &= ~static_cast<uint32_t>(kTextSingleLine);
  }
  RECT PaddedRect() const {
    // Starts from the control's whole rectangle, so the padding is taken off at paint time and
    // rect_ itself stays unchanged.
    RECT rect = this->rect_;
    rect.left += text_padding_.left;
    rect.top += text_padding_.top;
    rect.right -= text_padding_.right;
    rect.bottom -= text_padding_.bottom;
    return rect;
  }
  void DrawIn(HDC dc, const RECT& rect, const std::u16string& text, const std::u16string& colour,
              int alpha, bool line_limit) {
    // Colours are kept as names and looked up on each draw.
    RenderHelpers::DrawText(dc, rect, text, GlobalRegistry::GetTextColor(colour), font_id_,
                            text_style_, alpha, line_limit);
  }

  // One colour name per control state; an empty name means the fallback in PaintText applies.
  StateColorTable text_colors_;
  std::u16string text_;
  std::u16string text_id_;
  int font_id_ = 1;
  uint32_t text_style_ = kTextEndEllipsis | kTextNoClip | kTextSingleLine;
  RECT text_padding_{0, 0, 0, 0};
  bool single_line_ = true;
  bool line_limit_ = false;
};

using Label = LabelTemplate<Control>;
using LabelBox = LabelTemplate<Box>;

}  // namespace ui
