// A box that shows one of its children (a page) at a time, switching at once or with a
// horizontal slide; the selection follows insertions and removals.
#pragma once

#include "ui/box/box.h"

namespace ui {

class TabBox : public Box {
 public:
  static constexpr double kSlideAcceleration = 0.01;

  TabBox();
  ~TabBox() override;

  bool Add(Control* control) override;
  bool AddAt(Control* control, size_t index) override;
  bool Remove(Control* control) override;
  bool RemoveAt(size_t index) override;
  void RemoveAll() override;
  void SetAttribute(const std::u16string& name, const std::u16string& value) override;

  // False for an index outside the pages; true without change for the current one.
  bool SelectItem(int index);
  int GetCurrentSel() const { return selected_index_; }
  bool IsFadeSwitch() const { return fade_switch_; }

 private:
  void ShowPage(Control* page);
  void BlankPage(Control* page);
  // Starts the page's horizontal slide from `from` to `to`; `done` runs at its end.
  void Slide(Control* page, int from, int to, std::function<void()> done);

  int selected_index_ = -1;
  bool fade_switch_ = false;
};

}  // namespace ui
