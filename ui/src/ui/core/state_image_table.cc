/*
 * Picks and draws the picture for a control state. With a hot-fade player, normal and hot are
 * blended by the control's hot alpha; otherwise a state without an image falls back towards
 * normal. Painting can add empty entries to the map, since it looks images up by operator[].
 */
#include "ui/core/state_image_table.h"

#include "ui/core/control.h"

namespace ui {
namespace {

bool HasFile(const Image& image) { return !image.attribute.file.empty(); }

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

bool StateImageTable::Paint(HDC dc, int32_t state, const std::u16string& modify) {
  bool hot_fade = control_->Animations().GetPlayer(AnimationKind::kFadeHot) != nullptr;
  if (hot_fade && (state == kControlStateNormal || state == kControlStateHot)) {
    // Both references stay valid although the second lookup may insert, because std::map does not
    // move its elements.
    Image& normal = images_[kControlStateNormal];
    Image& hot = images_[kControlStateHot];
    double h = control_->GetHotAlpha() / 255.0;
    if (HasFile(normal) && normal.attribute.file == hot.attribute.file &&
        SameRect(normal.attribute.source, hot.attribute.source)) {
      // The same picture is drawn once with a mixed fade: normal 100, hot 200 and alpha 51 give 40
      // + 80 = 120.
      int fade = static_cast<int>(hot.attribute.fade * h + (1 - h) * normal.attribute.fade);
      return control_->DrawImage(dc, hot, modify, fade);
    }
    control_->DrawImage(dc, normal, modify);
    return control_->DrawImage(dc, hot, modify, hot.attribute.fade * control_->GetHotAlpha() / 255);
  }
  // A pushed control without a pushed image shows its hot image at full strength, and the hot
  // image keeps that fade from then on.
  if (state == kControlStatePushed && images_[kControlStatePushed].image_string.empty()) {
    state = kControlStateHot;
    images_[kControlStateHot].attribute.fade = 255;
  }
  // Tested after the pushed case, so pushed can fall through hot to normal.
  if (state == kControlStateHot && images_[kControlStateHot].image_string.empty())
    state = kControlStateNormal;
  if (state == kControlStateDisabled && images_[kControlStateDisabled].image_string.empty())
    state = kControlStateNormal;
  return control_->DrawImage(dc, images_[state], modify);
}

Image* StateImageTable::GetFirstImage() {
  for (int32_t state = kControlStateNormal; state <= kControlStateDisabled; ++state) {
    // Uses find, so searching adds no empty entries.
    auto it = images_.find(state);
    if (it != images_.end() && HasFile(it->second)) return &it->second;
  }
  return nullptr;
}

}  // namespace ui
