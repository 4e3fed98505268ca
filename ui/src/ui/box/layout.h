// The placement strategy of a box. The plain layout stacks every child in the whole rectangle,
// each placed by its own alignment and margin; the horizontal and vertical layouts derive from it.
#pragma once

#include <string>
#include <vector>

#include "winshim/windows.h"

namespace ui {

class Box;
class Control;

class Layout {
 public:
  Layout() = default;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  virtual ~Layout() = default;

  // True when the attribute was the layout's ("padding", "childmargin").
  virtual bool SetAttribute(const std::u16string& name, const std::u16string& value);
  // Places the children in `rect`; the size they take.
  virtual SIZE ArrangeChildren(const std::vector<Control*>& children, RECT rect);
  // The size the box needs for its children within `available`.
  virtual SIZE SizeToChildren(const std::vector<Control*>& children, SIZE available);
  virtual RECT GetPadding() const { return padding_; }
  virtual void SetPadding(const RECT& padding);
  virtual int GetChildMargin() const { return child_margin_; }
  virtual void SetChildMargin(int margin);

  void SetOwner(Box* owner) { owner_ = owner; }

  // Places one child by its alignment and margin inside `rect`.
  static void PlaceFloatChild(Control* child, RECT rect);
  // A width or height within the child's minimum and maximum (a negative maximum: no limit).
  static int ClampWidth(const Control* child, int width);
  static int ClampHeight(const Control* child, int height);
  // True for a child the flow places: visible and not floating.
  static bool InFlow(const Control* child);

 protected:
  RECT padding_{0, 0, 0, 0};
  int child_margin_ = 0;
  Box* owner_ = nullptr;
};

}  // namespace ui
