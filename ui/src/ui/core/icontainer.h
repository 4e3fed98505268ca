#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/core/event_args.h"

namespace ui {

class Control;

// The child list of a container control, and the handlers it runs for its descendants' events.
class IContainer {
 public:
  virtual ~IContainer() = default;
  virtual Control* GetItemAt(size_t index) const = 0;
  virtual int GetItemIndex(Control* control) const = 0;
  virtual bool SetItemIndex(Control* control, size_t index) = 0;
  virtual int GetCount() const = 0;
  virtual bool Add(Control* control) = 0;
  virtual bool AddAt(Control* control, size_t index) = 0;
  virtual bool Remove(Control* control) = 0;
  virtual bool RemoveAt(size_t index) = 0;
  virtual void RemoveAll() = 0;
  // A handler of a "BubbledEvent" element: runs for events of type `type` (6: all) of the
  // container and of every descendant.
  virtual void AddMarkupBubbledHandler(int32_t type, const EventHandler& handler) = 0;
};

}  // namespace ui
