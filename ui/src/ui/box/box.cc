/*
 * Holds an ordered list of children and passes the work of a control on to them. Adding a child
 * binds it to the window, and removing one ends in DisposeChild. Layout takes two passes,
 * EstimateSize to measure and SetPos to place, both done by the layout object. Visibility,
 * enabling, searches and painting go down through the list, while DispatchEvent runs the handlers
 * that listen for descendants.
 */
#include "ui/box/box.h"

#include <algorithm>

#include "ui/box/ilist_item.h"
#include "ui/core/window.h"
#include "ui/markup/control_factory.h"

namespace ui {

Box::Box(Layout* layout) : layout_(layout ? layout : new Layout()) { layout_->SetOwner(this); }

// Deferred deletion is switched off first, so children that the box owns are deleted here and not
// handed to the window.
Box::~Box() {
  delayed_destroy_ = false;
  RemoveAll();
}

Control* Box::GetItemAt(size_t index) const {
  return index < items_.size() ? items_[index] : nullptr;
}

int Box::GetItemIndex(Control* control) const {
  auto it = std::find(items_.begin(), items_.end(), control);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// `index` is the position after the move: in A B C D, moving A to 2 leaves B C D and then gives B
// C A D. The size itself is refused, unlike in AddAt, because the list is one shorter when the
// control goes back in.
bool Box::SetItemIndex(Control* control, size_t index) {
  if (index >= items_.size()) return false;
  auto it = std::find(items_.begin(), items_.end(), control);
  if (it == items_.end()) return false;
  Rearrange();
  items_.erase(it);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), control);
  return true;
}

bool Box::Add(Control* control) { return AddAt(control, items_.size()); }

bool Box::AddAt(Control* control, size_t index) {
  if (!control || index > items_.size()) return false;
  // Without a window the binding waits until SetWindow passes one on to the children.
  if (window_) {
    control->SetWindow(window_, this, true);
    Window* window = window_;
    // Returning null keeps the search going, so it serves as a walk that registers the names in
    // the whole added subtree.
    control->FindControl(
        [window](Control* found, void*) -> Control* {
          window->RegisterName(found);
          return nullptr;
        },
        nullptr, 0);
  }
  // A hidden box needs no new arrangement, but the child has to learn that it is hidden from
  // above.
  if (IsVisible())
    Rearrange();
  else
    control->SetInheritedVisible(false);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), control);
  return true;
}

bool Box::Remove(Control* control) { return RemoveItem(control); }

// Children that are not list items keep their place in the count: an item, a plain control and an
// item get 0, nothing and 2.
void Box::RenumberListItemsFrom(int from) {
  for (int i = std::max(from, 0); i < GetCount(); ++i)
    if (auto* item = dynamic_cast<IListItem*>(items_[static_cast<size_t>(i)]))
      item->SetListIndex(i);
}

bool Box::RemoveAt(size_t index) {
  Control* control = GetItemAt(index);
  return control ? RemoveItem(control) : false;
}

bool Box::RemoveItem(Control* control) {
  if (!control) return false;
  auto it = std::find(items_.begin(), items_.end(), control);
  if (it == items_.end()) return false;
  Rearrange();
  items_.erase(it);
  DisposeChild(control);
  return true;
}

// Without auto-destroy the child is left untouched and belongs to the caller.
void Box::DisposeChild(Control* child) {
  if (!auto_destroy_) return;
  // The child loses its parent but is not deleted here, so one removed from its own handler is not
  // destroyed while that handler runs.
  if (delayed_destroy_ && window_) {
    child->SetWindow(window_, nullptr, false);
    window_->AddDelayedCleanup(child);
    return;
  }
  delete child;
}

void Box::RemoveAll() {
  std::vector<Control*> items;
  // The list is emptied before any child goes, so code reached from a child's destructor finds an
  // empty box and cannot disturb the loop.
  items.swap(items_);
  for (Control* child : items)
    if (child) DisposeChild(child);
  Rearrange();
}

void Box::ReplaceLayout(Layout* layout) {
  // Other methods use layout_ without a null check, so null is refused. The old layout is deleted,
  // and its padding and child margin go with it.
  if (!layout) return;
  layout_.reset(layout);
  layout_->SetOwner(this);
}

RECT Box::GetPaddingRect() const {
  RECT pos = GetPos(false);
  RECT padding = layout_->GetPadding();
  return RECT{pos.left + padding.left, pos.top + padding.top, pos.right - padding.right,
              pos.bottom - padding.bottom};
}

int Box::FindSelectable(int index, bool forward) const {
  const int count = GetCount();
  if (count == 0) return -1;
  index = std::clamp(index, 0, count - 1);
  auto selectable = [this](int i) {
    Control* child = items_[static_cast<size_t>(i)];
    return dynamic_cast<IListItem*>(child) && child->IsVisible() && child->IsEnabled();
  };
  if (!forward) {
    // If only child 3 is selectable, a backward search from 2 tries 2, 1 and 0, then goes forward
    // from 0 and finds 3.
    for (int i = index; i >= 0; --i)
      if (selectable(i)) return i;
    return FindSelectable(0, true);
  }
  for (int i = index; i < count; ++i)
    if (selectable(i)) return i;
  return -1;
}

void Box::SetWindow(Window* window, Control* parent, bool init) {
  for (Control* child : items_) child->SetWindow(window, this, init);
  Control::SetWindow(window, parent, init);
}

SIZE Box::EstimateSize(SIZE available) {
  SIZE fixed{fixed_width_, fixed_height_};
  if (fixed.cx != kSizeAuto && fixed.cy != kSizeAuto) return fixed;
  // The stored size holds until needs_estimate_ is set again, whatever space is offered.
  if (!needs_estimate_) return estimated_size_;
  RECT padding = layout_->GetPadding();
  // Children are measured in the space inside the padding, and the layout adds the padding back to
  // its result.
  available.cx -= padding.left + padding.right;
  available.cy -= padding.top + padding.bottom;
  SIZE size = layout_->SizeToChildren(items_, available);
  if (fixed.cx != kSizeAuto) size.cx = fixed.cx;
  if (fixed.cy != kSizeAuto) size.cy = fixed.cy;
  needs_estimate_ = false;
  // An auto-sized child that asks to be estimated again keeps the stored size from being reused,
  // so the next call measures afresh.
  for (Control* child : items_) {
    if (!child->IsVisible()) continue;
    bool auto_sized = child->GetFixedWidth() == kSizeAuto || child->GetFixedHeight() == kSizeAuto;
    if (auto_sized && child->IsReEstimateSize()) needs_estimate_ = true;
  }
  estimated_size_ = size;
  return size;
}

void Box::SetPos(RECT rect) {
  Control::SetPos(rect);
  if (items_.empty()) return;
  RECT padding = layout_->GetPadding();
  RECT inner{rect.left + padding.left, rect.top + padding.top, rect.right - padding.right,
             rect.bottom - padding.bottom};
  layout_->ArrangeChildren(items_, inner);
}

void Box::SetVisible(bool visible) {
  Control::SetVisible(visible);
  // Children get the state IsVisible reports after the change, not the argument, so a box still
  // hidden for another reason keeps them hidden.
  for (Control* child : items_) child->SetInheritedVisible(IsVisible());
}

void Box::SetInheritedVisible(bool visible) {
  inherited_visible_ = visible;
  if (!visible && window_ && window_->GetFocus() == this) window_->SetFocus(nullptr);
  if (!IsVisible()) StopImageAnimation();
  for (Control* child : items_) child->SetInheritedVisible(IsVisible());
}

void Box::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // This overwrites each child's own setting: enabling the box also enables a child that was
  // disabled by itself.
  for (Control* child : items_) child->SetEnabled(enabled);
  Invalidate();
}

Control* Box::FindControl(const FindControlProc& proc, void* data, uint32_t flags) {
  return FindControlShifted(proc, data, flags, POINT{0, 0});
}

// A null from `proc` means go on; the first control it returns ends the search. The box is offered
// before its children with kFindMeFirst and after them otherwise.
Control* Box::FindControlShifted(const FindControlProc& proc, void* data, uint32_t flags,
                                 POINT scroll) {
  if ((flags & kFindVisible) && !IsVisible()) return nullptr;
  if ((flags & kFindEnabled) && !IsEnabled()) return nullptr;
  const bool hit_test = (flags & kFindHitTest) != 0;
  RECT pos = GetPos(true);
  if (hit_test) {
    // A point outside the box rules out the whole subtree, floating children included.
    if (!PtInRect(&pos, *static_cast<POINT*>(data))) return nullptr;
    if (!mouse_child_) return mouse_enabled_ ? proc(this, data) : nullptr;
  }
  if (flags & kFindMeFirst) {
    bool offered = !hit_test || mouse_enabled_;
    if (offered)
      if (Control* found = proc(this, data)) return found;
  }
  RECT padded = GetPaddingRect();
  if (window_ && window_->IsShadowAttached()) {
    RECT shadow = window_->GetShadowPadding();
    OffsetRect(&padded, shadow.left, shadow.top);
  }
  POINT shifted{0, 0};
  void* child_data = data;
  // The children get a moved copy, because the caller's point is still needed below: with a scroll
  // of 100 down, (10, 20) is looked up as (10, 120) among them but compared with the padding area
  // as (10, 20).
  if (hit_test) {
    shifted = *static_cast<POINT*>(data);
    shifted.x += scroll.x;
    shifted.y += scroll.y;
    child_data = &shifted;
  }
  auto visit = [&](Control* child) -> Control* {
    Control* found = child->FindControl(proc, child_data, flags);
    if (!found) return nullptr;
    // A hit counts only where the padding area shows it, so content scrolled out of view is not
    // found; floating controls are exempt.
    if (!hit_test || found->IsFloat() || PtInRect(&padded, *static_cast<POINT*>(data)))
      return found;
    return nullptr;
  };
  // Paint draws the list in order, so walking it backwards meets the topmost child first.
  if (flags & kFindTopFirst) {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if (Control* found = visit(*it)) return found;
  } else {
    for (Control* child : items_)
      if (Control* found = visit(child)) return found;
  }
  if (flags & kFindMeFirst) return nullptr;
  if (hit_test && !mouse_enabled_) return nullptr;
  return proc(this, data);
}

void Box::DispatchEvent(EventArgs* args) {
  // Event types up to this one skip the attached handlers and go straight to HandleEvent.
  if (args->type <= kEventInternalKillFocus) {
    HandleEvent(args);
    return;
  }
  // A handler may destroy this box, so the flag is checked after each list before a member is
  // touched again.
  std::weak_ptr<obase::WeakFlag> flag = GetWeakFlag();
  bool result = true;
  if (args->sender == this) {
    bool alive = true;
    result = RunOwnHandlers(args, &alive);
    if (!alive) return;
  }
  // The result runs on through the bubbled lists: each list that exists replaces it.
  for (EventMap* map : {&code_bubbled_events_, &markup_bubbled_events_}) {
    // The exact type goes before kEventAll, and the result is tested after both, so a false from
    // the first can be replaced by the second. A false that remains stops the later map and
    // HandleEvent.
    for (int32_t type : {args->type, static_cast<int32_t>(kEventAll)}) {
      auto it = map->find(type);
      if (it == map->end()) continue;
      result = RunHandlers(it->second, args);
      if (flag.expired()) return;
    }
    if (!result) return;
  }
  HandleEvent(args);
}

void Box::SetAttribute(const std::u16string& name, const std::u16string& value) {
  // The layout is asked first, so a name it handles, such as padding, does not reach the box or
  // Control.
  if (layout_->SetAttribute(name, value)) return;
  if (name == u"clip") {
    clip_ = value == u"true";
    Invalidate();
  } else if (name == u"mousechild") {
    SetMouseChildEnabled(value == u"true");
  } else {
    Control::SetAttribute(name, value);
  }
}

void Box::Paint(HDC dc, const RECT& dirty) {
  RECT overlap;
  if (!IntersectRect(&overlap, &dirty, &rect_)) return;
  Control::Paint(dc, dirty);
  // Children are drawn after the box and in list order, so later ones cover earlier ones.
  for (Control* child : items_)
    if (child->IsVisible()) child->AlphaPaint(dc, dirty);
}

UI_MARKUP_CONTROL(Box, new Box())

}  // namespace ui
