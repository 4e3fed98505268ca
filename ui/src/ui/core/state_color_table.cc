/*
 * Fills a rectangle with the colour of a control state. With a hot-fade player and a hot colour,
 * the normal colour is laid down first and the hot one over it at the current hot alpha. Otherwise
 * an empty colour falls back towards normal.
 */
#include "ui/core/state_color_table.h"

#include "ui/core/control.h"
#include "ui/render/render_helpers.h"

namespace ui {

void StateColorTable::Paint(HDC dc, const RECT& rect, int32_t state) {
  bool hot_fade = control_->Animations().GetPlayer(AnimationKind::kFadeHot) != nullptr;
  if (hot_fade && (state == kControlStateNormal || state == kControlStateHot) &&
      !colors_[kControlStateHot].empty()) {
    if (!colors_[kControlStateNormal].empty())
      RenderHelpers::FillColorByName(dc, rect, colors_[kControlStateNormal], 255);
    if (control_->GetHotAlpha() > 0)
      RenderHelpers::FillColorByName(dc, rect, colors_[kControlStateHot], control_->GetHotAlpha());
    return;
  }
  // Order matters: pushed turned hot here can still fall to normal below.
  if (state == kControlStatePushed && colors_[kControlStatePushed].empty())
    state = kControlStateHot;
  if (state == kControlStateHot && colors_[kControlStateHot].empty()) state = kControlStateNormal;
  if (state == kControlStateDisabled && colors_[kControlStateDisabled].empty())
    state = kControlStateNormal;
  if (!colors_[state].empty()) RenderHelpers::FillColorByName(dc, rect, colors_[state], 255);
}

}  // namespace ui
