#pragma once

#include "winshim/windows.h"

namespace ui {

class IListOwner;

// A selectable item of a list: its position, its list and its selection.
class IListItem {
 public:
  virtual ~IListItem() = default;
  // -1 before it is added.
  virtual int ListIndex() const = 0;
  virtual void SetListIndex(int index) = 0;
  virtual IListOwner* ListOwner() const = 0;
  virtual void SetListOwner(IListOwner* owner) = 0;
  virtual bool IsItemSelected() const = 0;
  virtual bool SetItemSelected(bool select, bool notify) = 0;
  virtual void PaintItemText(HDC dc, const RECT& rect) = 0;
};

// The position, list and selection that every item kind keeps.
class ListItemBase : public IListItem {
 public:
  int ListIndex() const override { return index_; }
  void SetListIndex(int index) override { index_ = index; }
  IListOwner* ListOwner() const override { return owner_; }
  void SetListOwner(IListOwner* owner) override { owner_ = owner; }
  bool IsItemSelected() const override { return selected_; }

 protected:
  int index_ = -1;
  bool selected_ = false;
  IListOwner* owner_ = nullptr;
};

}  // namespace ui
