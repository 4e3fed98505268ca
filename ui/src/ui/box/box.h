// The container control: an ordered list of owned children placed by a layout, with bubbled
// event handlers that see the events of every descendant.
#pragma once

#include <memory>
#include <vector>

#include "ui/box/layout.h"
#include "ui/core/control.h"
#include "ui/core/icontainer.h"

namespace ui {

class Box : public Control, public IContainer {
 public:
  // The box owns `layout` (a plain one when null).
  explicit Box(Layout* layout = nullptr);
  ~Box() override;

  // IContainer.
  Control* GetItemAt(size_t index) const override;
  int GetItemIndex(Control* control) const override;
  bool SetItemIndex(Control* control, size_t index) override;
  int GetCount() const override { return static_cast<int>(items_.size()); }
  bool Add(Control* control) override;
  bool AddAt(Control* control, size_t index) override;
  bool Remove(Control* control) override;
  bool RemoveAt(size_t index) override;
  void RemoveAll() override;

  // Control.
  void SetWindow(Window* window, Control* parent, bool init) override;
  SIZE EstimateSize(SIZE available) override;
  void SetPos(RECT rect) override;
  void SetVisible(bool visible) override;
  void SetInheritedVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  Control* FindControl(const FindControlProc& proc, void* data, uint32_t flags) override;
  void DispatchEvent(EventArgs* args) override;
  void SetAttribute(const std::u16string& name, const std::u16string& value) override;
  void Paint(HDC dc, const RECT& dirty) override;

  virtual RECT GetPaddingRect() const;
  virtual bool IsAutoDestroy() const { return auto_destroy_; }
  virtual void SetAutoDestroy(bool value) { auto_destroy_ = value; }
  virtual bool IsDelayedDestroy() const { return delayed_destroy_; }
  virtual void SetDelayedDestroy(bool value) { delayed_destroy_ = value; }
  virtual bool IsMouseChildEnabled() const { return mouse_child_; }
  virtual void SetMouseChildEnabled(bool value) { mouse_child_ = value; }
  virtual Layout* GetLayout() const { return layout_.get(); }
  virtual void ReplaceLayout(Layout* layout);
  // From `index` (clamped) forward, or backward and then forward from 0, the first child that is
  // a visible, enabled list item; -1 when none.
  virtual int FindSelectable(int index, bool forward) const;

  // Handlers that run for events of this box and of every descendant (type 6: all of them).
  void AddBubbledHandler(int32_t type, const EventHandler& handler) {
    AttachHandler(&code_bubbled_events_, type, handler);
  }
  void AddMarkupBubbledHandler(int32_t type, const EventHandler& handler) override {
    AttachHandler(&markup_bubbled_events_, type, handler);
  }

 protected:
  // The search of FindControl with hit-test points moved by `scroll` for the children (a scrolled
  // box's content keeps unscrolled coordinates).
  Control* FindControlShifted(const FindControlProc& proc, void* data, uint32_t flags,
                              POINT scroll);
  // Gives every list item from position `from` on its position (lists and combo boxes).
  void RenumberListItemsFrom(int from);
  // The box's own removal, whatever a subclass makes of Remove.
  bool RemoveItem(Control* control);
  // Drops a removed child: through the window's deferred list, at once, or not at all.
  void DisposeChild(Control* child);

  EventMap markup_bubbled_events_;
  EventMap code_bubbled_events_;
  bool auto_destroy_ = true;
  bool delayed_destroy_ = true;
  bool mouse_child_ = true;
  std::vector<Control*> items_;
  std::unique_ptr<Layout> layout_;
};

}  // namespace ui
