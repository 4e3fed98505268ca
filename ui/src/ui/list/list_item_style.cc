/*
 * Turns markup attributes into the look shared by a list's items, then draws item backgrounds and
 * text from it. Attribute changes are stored here and mostly followed by a repaint of the list.
 * The paint methods receive the item's state, selection and position from outside, so one style
 * serves many items without holding anything about them.
 */
#include "ui/list/list_item_style.h"

#include "ui/render/render_helpers.h"
#include "ui/resources/global_registry.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

// The slot of images_ for the selected image, beside the slots indexed by control state.
constexpr int kSelectedImage = 2;

}  // namespace

ListItemStyle::ListItemStyle(Control* list)
    : list_(list), background_colours_(list), images_(list) {}

bool ListItemStyle::SetAttribute(const std::u16string& name, const std::u16string& value) {
  // A lambda, so the colour lookup runs only in the branches that store a text colour.
  auto colour = [&value] { return GlobalRegistry::GetTextColor(value); };
  if (name == u"itemfont") {
    font_ = static_cast<int>(ReadDecimal(value, 0, nullptr));
    return true;
  }
  if (name == u"itemalign") {
    // The tests run in order and the last match wins: a value with both left and right ends up
    // right-aligned. A value with none of the three words keeps the old alignment but still counts
    // as handled.
    if (Contains(value, u"left")) text_style_ &= ~static_cast<uint32_t>(kTextCenter | kTextRight);
    if (Contains(value, u"center")) text_style_ = (text_style_ & ~kTextRight) | kTextCenter;
    if (Contains(value, u"right")) text_style_ = (text_style_ & ~kTextCenter) | kTextRight;
    return true;
  }
  if (name == u"itemtextpadding") {
    std::vector<int> v = ReadNumberList(value, 4);
    text_padding_ = RECT{v[0], v[1], v[2], v[3]};
    // Padding can affect layout, so the list is arranged again rather than just repainted.
    list_->Rearrange();
    return true;
  }
  if (name == u"itemtextcolor") {
    // Text colours are resolved to numbers here, while background colours stay strings until
    // FillColorByName paints them.
    text_colour_ = colour();
  } else if (name == u"itembkcolor") {
    background_colours_[kControlStateNormal] = value;
  } else if (name == u"itemnoramlimage") {
    images_[kControlStateNormal].AssignImageString(value);
  } else if (name == u"itemaltbk") {
    alternate_background_ = value == u"true";
  } else if (name == u"itemselectedtextcolor") {
    selected_text_colour_ = colour();
  } else if (name == u"itemselectedbkcolor") {
    selected_background_colour_ = value;
  } else if (name == u"itemselectedimage") {
    images_[kSelectedImage].AssignImageString(value);
  } else if (name == u"itemhottextcolor") {
    hot_text_colour_ = colour();
  } else if (name == u"itemhotbkcolor") {
    background_colours_[kControlStateHot] = value;
  } else if (name == u"itemhotimage") {
    images_[kControlStateHot].AssignImageString(value);
  } else if (name == u"itemdisabledtextcolor") {
    disabled_text_colour_ = colour();
  } else if (name == u"itemdisabledbkcolor") {
    background_colours_[kControlStateDisabled] = value;
  } else if (name == u"itemdisabledimage") {
    images_[kControlStateDisabled].AssignImageString(value);
  } else {
    return false;
  }
  list_->Invalidate();
  return true;
}

// Positions count from 0, so rows 1, 3 and 5 are skipped. Hot and disabled rows are not, whatever
// their position.
bool ListItemStyle::SkipsNormal(ControlStateType state, int index) const {
  return state == kControlStateNormal && alternate_background_ && index % 2 == 1;
}

// The fill and the image follow different priorities. A selected or pushed item gets the selected
// colour even when disabled, but a disabled item tries its disabled image first.
void ListItemStyle::PaintItemBackground(HDC dc, Control* item, bool selected, int index) {
  const ControlStateType state = item->GetState();
  const RECT rect = item->GetPos();
  const bool chosen = selected || state == kControlStatePushed;
  if (chosen) {
    RenderHelpers::FillColorByName(dc, rect, selected_background_colour_, 255);
  } else if (!SkipsNormal(state, index)) {
    RenderHelpers::FillColorByName(dc, rect, background_colours_[state], 255);
  }
  bool drawn = false;
  if (state == kControlStateDisabled) drawn = item->DrawImage(dc, images_[kControlStateDisabled]);
  if (!drawn && chosen) drawn = item->DrawImage(dc, images_[kSelectedImage]);
  if (!drawn && !chosen && state == kControlStateHot)
    drawn = item->DrawImage(dc, images_[kControlStateHot]);
  // The fallback when no image for the state was drawn. With alternating rows, a hot row 1 lacking
  // a hot image still gets the normal image, because only the normal state is skipped.
  if (!drawn && !SkipsNormal(state, index)) item->DrawImage(dc, images_[kControlStateNormal]);
}

void ListItemStyle::PaintItemText(HDC dc, const RECT& rect, const std::u16string& text,
                                  ControlStateType state, bool selected) const {
  if (text.empty()) return;
  // Later tests override earlier ones: disabled beats selected, which beats hot. A selected,
  // disabled item is therefore written in the disabled colour.
  uint32_t argb = text_colour_;
  if (state == kControlStateHot) argb = hot_text_colour_;
  if (selected) argb = selected_text_colour_;
  if (state == kControlStateDisabled) argb = disabled_text_colour_;
  // Padding moves each edge inwards: a width of 0 to 200 with 5 left and 10 right leaves 5 to 190.
  RECT inner{rect.left + text_padding_.left, rect.top + text_padding_.top,
             rect.right - text_padding_.right, rect.bottom - text_padding_.bottom};
  RenderHelpers::DrawText(dc, inner, text, argb, font_, text_style_ | kTextSingleLine, 255, false);
}

}  // namespace ui
