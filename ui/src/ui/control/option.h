// A check box in a named group of its window: selecting one option of a group unselects the
// others.
#pragma once

#include <vector>

#include "ui/control/checkbox.h"

namespace ui {

template <typename T>
class OptionTemplate : public CheckBoxTemplate<T> {
 public:
  ~OptionTemplate() override {
    // The window keeps plain pointers to its group members, so the option must leave the group
    // before it is destroyed.
    if (!group_.empty() && this->window_) this->window_->RemoveOptionGroup(group_, this);
  }

  void SetWindow(Window* window, Control* parent, bool init) override {
    CheckBoxTemplate<T>::SetWindow(window, parent, init);
    // A group named before the window was known is registered here; one named later is registered
    // by SetAttribute.
    if (init && !group_.empty() && this->window_) this->window_->AddOptionGroup(group_, this);
  }

  void Activate() override {
    if (!this->IsActivatable() || group_.empty()) return;
    Selected(true, true);
  }

  void Selected(bool select, bool notify) override {
    // Repeats end here, so activating the selected option again neither clears it nor sends
    // another event.
    if (select == this->selected_) return;
    this->selected_ = select;
    if (this->window_ && !group_.empty()) {
      if (select) {
        std::vector<Control*>* members = this->window_->GetOptionGroup(group_);
        // A copy, because each Selected(false) below can run an event handler that changes the
        // group and would invalidate the loop.
        std::vector<Control*> others = members ? *members : std::vector<Control*>();
        for (Control* other : others) {
          if (other == this) continue;
          // Option and OptionBox derive from different CheckBoxTemplate instances, so both are
          // tried; the virtual call then reaches the member's own Selected.
          if (auto* option = dynamic_cast<CheckBoxTemplate<Control>*>(other))
            option->Selected(false, notify);
          else if (auto* box_option = dynamic_cast<CheckBoxTemplate<Box>*>(other))
            box_option->Selected(false, notify);
        }
        if (notify) this->SendEvent(kEventSelect);
      } else {
        this->SendEvent(kEventUnSelect);
      }
    }
    this->Invalidate();
  }

  void SetAttribute(const std::u16string& name, const std::u16string& value) override {
    if (name != u"group") return CheckBoxTemplate<T>::SetAttribute(name, value);
    if (value == group_) return;
    // Leaves the old group while group_ still holds its name.
    if (!group_.empty() && this->window_) this->window_->RemoveOptionGroup(group_, this);
    group_ = value;
    if (!group_.empty() && this->window_) this->window_->AddOptionGroup(group_, this);
  }

  const std::u16string& GetGroup() const { return group_; }

 private:
  std::u16string group_;
};

using Option = OptionTemplate<Control>;
using OptionBox = OptionTemplate<Box>;

}  // namespace ui
