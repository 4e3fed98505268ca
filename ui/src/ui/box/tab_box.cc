/*
 * Keeps one page of a box showing and blanks the others, with the selected index as the state that
 * insertion, removal and selection share. Blanking takes away mouse input and opacity, and without
 * the fade switch visibility too; showing gives them back. With the fade switch on, a selection
 * slides the new page in while the old one slides out and is blanked at the end of its slide.
 */
#include "ui/box/tab_box.h"

#include "ui/core/window.h"
#include "ui/markup/control_factory.h"
#include "ui/utils/ui_string_util.h"

namespace ui {

// A sliding page starts or ends a full box width outside the box, hence the clipping.
TabBox::TabBox() : Box(new Layout()) { clip_ = true; }

TabBox::~TabBox() = default;

void TabBox::ShowPage(Control* page) {
  page->SetMouseEnabled(true);
  if (auto* box = dynamic_cast<Box*>(page)) box->SetMouseChildEnabled(true);
  page->SetAlpha(255);
  page->Invalidate();
  if (!fade_switch_) page->SetVisible(true);
}

void TabBox::BlankPage(Control* page) {
  page->SetMouseEnabled(false);
  if (auto* box = dynamic_cast<Box*>(page)) box->SetMouseChildEnabled(false);
  page->SetAlpha(0);
  page->Invalidate();
  // With the fade switch on, visibility is left alone and the zero alpha does the hiding.
  if (!fade_switch_) page->SetVisible(false);
}

void TabBox::Slide(Control* page, int from, int to, std::function<void()> done) {
  AnimationPlayer* player = page->Animations().SetFadeInOutX(true, true);
  if (!player) return;
  player->SetStartValue(from);
  player->SetEndValue(to);
  player->SetAcceleration(kSlideAcceleration);
  player->SetCompleteCallback(std::move(done));
  player->Restart();
}

bool TabBox::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  if (index == selected_index_) return true;
  const int old_index = selected_index_;
  selected_index_ = index;
  const RECT pos = GetPos(false);
  const int width = pos.right - pos.left;
  const bool backward = index < old_index;
  for (int i = 0; i < GetCount(); ++i) {
    Control* page = items_[static_cast<size_t>(i)];
    if (i == index) {
      ShowPage(page);
      // Going from page 0 to page 2 in a box 300 wide moves the new page from -300 to 0 and the
      // old one from 0 to 300; going back mirrors both.
      if (fade_switch_) Slide(page, backward ? width : -width, 0, nullptr);
    } else if (i == old_index && fade_switch_) {
      // Bound to the page itself: pages may have moved or gone by the time the slide ends.
      Slide(page, 0, backward ? -width : width,
            page->ToWeakCallback([this, page] { BlankPage(page); }));
    } else {
      BlankPage(page);
    }
  }
  if (window_) window_->SendNotify(this, kEventSelect, static_cast<WPARAM>(index), old_index);
  return true;
}

bool TabBox::Add(Control* control) {
  // The box's own insertion: Box::Add would come back through AddAt's bookkeeping.
  if (!Box::AddAt(control, items_.size())) return false;
  // While nothing is selected, a visible newcomer becomes the selection as it stands; otherwise it
  // starts blanked.
  if (selected_index_ < 0 && control->IsVisible())
    selected_index_ = GetItemIndex(control);
  else
    BlankPage(control);
  return true;
}

bool TabBox::AddAt(Control* control, size_t index) {
  if (!Box::AddAt(control, index)) return false;
  if (selected_index_ < 0 && control->IsVisible()) {
    selected_index_ = static_cast<int>(index);
    return true;
  }
  BlankPage(control);
  // An insertion at or before the selected page pushes that page on: with page 2 selected,
  // inserting at 1 makes it 3.
  if (selected_index_ >= 0 && static_cast<int>(index) <= selected_index_) ++selected_index_;
  return true;
}

bool TabBox::Remove(Control* control) {
  if (!control) return false;
  // Read before the removal, because afterwards the page is no longer among the items.
  const int index = GetItemIndex(control);
  if (!Box::Remove(control)) return false;
  if (index == selected_index_) {
    if (GetCount() > 0) {
      selected_index_ = 0;
      ShowPage(items_.front());
    } else {
      selected_index_ = -1;
    }
    ArrangeParent();
  } else if (index < selected_index_) {
    --selected_index_;
  }
  return true;
}

// Through Remove, so the selection follows.
bool TabBox::RemoveAt(size_t index) {
  Control* control = GetItemAt(index);
  return control ? Remove(control) : false;
}

void TabBox::RemoveAll() {
  selected_index_ = -1;
  Box::RemoveAll();
  ArrangeParent();
}

void TabBox::SetAttribute(const std::u16string& name, const std::u16string& value) {
  if (name == u"selectedid")
    SelectItem(static_cast<int>(ReadDecimal(value, 0, nullptr)));
  else if (name == u"fadeswitch")
    fade_switch_ = value == u"true";
  else
    Box::SetAttribute(name, value);
}

UI_MARKUP_CONTROL(TabBox, new TabBox())

}  // namespace ui
