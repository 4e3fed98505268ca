/*
 * Wraps a window's root control in a padded box that paints the shadow picture, and takes the
 * padding away while the window is maximised. AttachShadow must come first, since
 * OnMaximizedChanged does nothing until the box exists.
 */
#include "ui/core/window_shadow.h"

#include "ui/box/box.h"

namespace ui {
namespace {

constexpr SIZE kRootRound{3, 3};

}  // namespace

Control* WindowShadow::AttachShadow(Control* root) {
  if (!attached_) return root;
  box_ = new Box(new Layout());
  box_->GetLayout()->SetPadding(padding_);
  // Auto stays auto and stretch stays stretch; a fixed size grows by the padding.
  int32_t width = root->GetFixedWidth();
  int32_t height = root->GetFixedHeight();
  // With the default padding a fixed width of 400 becomes 428, so the root keeps its 400.
  box_->SetFixedWidth(width < 0 ? width : width + padding_.left + padding_.right);
  box_->SetFixedHeight(height < 0 ? height : height + padding_.top + padding_.bottom);
  root->SetBorderRound(kRootRound);
  box_->Add(root);
  box_->SetAttribute(u"bkimage", u"file='../public/bk/bk_shadow.png' corner='30,30,30,30'");
  return box_;
}

void WindowShadow::OnMaximizedChanged(bool maximized) {
  if (!attached_ || !box_) return;
  int side = maximized ? 0 : kPadding;
  padding_ = RECT{side, side, side, side};
  box_->GetLayout()->SetPadding(padding_);
  if (Control* root = box_->GetItemAt(0)) root->SetBorderRound(maximized ? SIZE{0, 0} : kRootRound);
}

}  // namespace ui
