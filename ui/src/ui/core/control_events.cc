// The event side of Control: dispatch through the handler lists, the default handling that
// changes the state, and bubbling to the parent.
#include <memory>

#include "ui/core/control.h"
#include "ui/core/window.h"

namespace ui {
namespace {

// Whether `control` is `target` or one of its ancestors.
bool IsSelfOrAncestorOf(const Control* control, const Control* target) {
  // The walk starts at `target` itself, so a control counts as its own ancestor, and a null
  // `target` gives false.
  for (const Control* node = target; node; node = node->GetParent())
    if (node == control) return true;
  return false;
}

// Runs the map's lists for the type and for "all"; each existing list replaces the result.
// Stops when the owner of `flag` went away.
bool RunTypeAndAll(const EventMap& map, EventArgs* args, const std::weak_ptr<obase::WeakFlag>& flag,
                   bool* result) {
  for (int32_t type : {args->type, static_cast<int32_t>(kEventAll)}) {
    auto it = map.find(type);
    if (it == map.end()) continue;
    *result = RunHandlers(it->second, args);
    // A handler may have deleted the control that `map` belongs to, so the flag is tested before
    // the next lookup reads the map.
    if (flag.expired()) return false;
  }
  return true;
}

}  // namespace

bool Control::RunOwnHandlers(EventArgs* args, bool* alive) {
  // Taken before the first handler runs, because afterwards the control itself may be gone and
  // could not be asked.
  std::weak_ptr<obase::WeakFlag> flag = GetWeakFlag();
  bool result = true;
  *alive = RunTypeAndAll(code_events_, args, flag, &result);
  // A false from the code handlers keeps the markup handlers from running. With `*alive` false, no
  // member may be touched any more.
  if (!*alive || !result) return false;
  *alive = RunTypeAndAll(markup_events_, args, flag, &result);
  return *alive && result;
}

void Control::DispatchEvent(EventArgs* args) {
  // The internal types 0 to 3 and events that bubbled up from a child skip the handler lists and
  // go straight to the default handling.
  if (args->type <= kEventInternalKillFocus || args->sender != this) {
    HandleEvent(args);
    return;
  }
  bool alive = true;
  // False means either that a handler stopped the event or that the control is gone; HandleEvent
  // reads members, so both must skip it.
  if (RunOwnHandlers(args, &alive)) HandleEvent(args);
}

void Control::Bubble(EventArgs* args) {
  // The sender stays the original control, which is how the parent's DispatchEvent recognises a
  // bubbled event.
  if (parent_) parent_->DispatchEvent(args);
}

void Control::HandleEvent(EventArgs* args) {
  // The internal types and kEventSetCursor (28) lie outside the range 14 to 23, so they are still
  // handled here when the mouse is disabled.
  if (!mouse_enabled_ && IsMouseEvent(args->type)) {
    Bubble(args);
    return;
  }
  switch (args->type) {
    case kEventSetCursor:
      if (cursor_type_ == kCursorHand) {
        SetCursor(LoadCursorW(nullptr, IsEnabled() ? IDC_HAND : IDC_ARROW));
      } else if (cursor_type_ == kCursorArrow) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      } else if (cursor_type_ == kCursorIbeam) {
        SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
      } else {
        Bubble(args);
      }
      return;
    case kEventInternalSetFocus:
    case kEventInternalKillFocus:
      focused_ = args->type == kEventInternalSetFocus;
      Invalidate();
      Bubble(args);
      return;
    case kEventInternalMenu:
      if (IsEnabled() && menu_enabled_ && window_) {
        // A fresh record with this control as sender and a type above 3, so that DispatchEvent
        // runs the handler lists. Without an enabled menu the internal event bubbles instead, and
        // an ancestor may answer it.
        EventArgs menu;
        menu.type = kEventMouseMenu;
        menu.sender = this;
        menu.time_stamp = GetTickCount();
        menu.mouse_pos = window_->GetLastMousePos();
        menu.w_param = args->w_param;
        menu.l_param = args->l_param;
        DispatchEvent(&menu);
        return;
      }
      Bubble(args);
      return;
    case kEventMouseEnter:
      // An enter bubbled from a child counts only while the pointer is still over this control or
      // something inside it.
      if (args->sender != this && window_ &&
          !IsSelfOrAncestorOf(this, window_->GetMouseOverControl()))
        return;
      OnMouseEnter(args);
      Bubble(args);
      return;
    case kEventMouseLeave:
      // Moving from one child to another sends a leave up as well; it is dropped while the pointer
      // remains inside, so the hot state holds.
      if (args->sender != this && window_ &&
          IsSelfOrAncestorOf(this, window_->GetMouseOverControl()))
        return;
      OnMouseLeave(args);
      Bubble(args);
      return;
    case kEventMouseButtonDown:
    case kEventInternalDoubleClick:
      OnButtonDown(args);
      return;
    case kEventMouseButtonUp:
      OnButtonUp(args);
      return;
    default:
      Bubble(args);
      return;
  }
}

bool Control::OnMouseEnter(EventArgs*) {
  // Only normal turns hot: a pushed control stays pushed when the pointer comes back.
  if (!IsEnabled() || state_ != kControlStateNormal) return false;
  state_ = kControlStateHot;
  if (AnimationPlayer* hot = animations_.GetPlayer(AnimationKind::kFadeHot)) hot->PlayForward();
  Invalidate();
  return true;
}

bool Control::OnMouseLeave(EventArgs*) {
  if (!IsEnabled() || state_ != kControlStateHot) return false;
  state_ = kControlStateNormal;
  if (AnimationPlayer* hot = animations_.GetPlayer(AnimationKind::kFadeHot)) hot->PlayBackward();
  Invalidate();
  return true;
}

bool Control::OnButtonDown(EventArgs*) {
  if (!IsEnabled()) return false;
  state_ = kControlStatePushed;
  mouse_focused_ = true;
  Invalidate();
  return true;
}

bool Control::OnButtonUp(EventArgs* args) {
  // Set by OnButtonDown, so a release whose press was not on this control changes nothing.
  if (!mouse_focused_) return false;
  mouse_focused_ = false;
  Invalidate();
  POINT point = args->mouse_pos;
  POINT offset = GetScrollOffset();
  // The pointer position is as seen on screen, while GetPos is unscrolled. With a scroll of 100, a
  // control placed at top 130 shows at 30, and a release at y 35 becomes 135, which is inside.
  point.x += offset.x;
  point.y += offset.y;
  RECT pos = GetPos(true);
  if (PtInRect(&pos, point)) {
    state_ = kControlStateHot;
    // Set straight to the end value, so the hot look appears without a fade. State and alpha are
    // settled before Activate, and no member is touched after it.
    hot_alpha_ = 255;
    Activate();
    return true;
  }
  state_ = kControlStateNormal;
  hot_alpha_ = 0;
  return false;
}

namespace {

bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char16_t c) {
    // Folds ASCII letters only: 'A' (65) becomes 'a' (97), while other letters must match exactly.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

bool Control::ApplyAttributesToReceiver(const std::u16string& receiver,
                                        const std::u16string& attributes, EventArgs*) {
  Control* target = nullptr;
  // "./ok" or ".\ok" looks for "ok" through this control's own FindControl; other names are looked
  // up in the window.
  if (receiver.size() >= 2 && receiver[0] == u'.' &&
      (receiver[1] == u'/' || receiver[1] == u'\\')) {
    std::u16string name = receiver.substr(2);
    target = FindControl(
        [&name](Control* control, void*) -> Control* {
          return SameNameIgnoringCase(control->GetName(), name) ? control : nullptr;
        },
        nullptr, 0);
  } else if (window_) {
    target = window_->FindControl(receiver);
  }
  if (target) target->ApplyAttributeList(attributes);
  // True even when no target was found, so as a handler result it lets the next handlers run.
  return true;
}

void Control::SendEvent(int32_t type, WPARAM w_param, LPARAM l_param, char16_t key) {
  EventArgs args;
  args.type = type;
  args.sender = this;
  args.time_stamp = GetTickCount();
  args.mouse_pos = window_ ? window_->GetLastMousePos() : POINT{0, 0};
  args.key_char = key;
  args.key_state = CurrentKeyState();
  args.w_param = w_param;
  args.l_param = l_param;
  // The record lives on this stack frame, so a handler must not keep the pointer after it returns.
  DispatchEvent(&args);
}

}  // namespace ui
