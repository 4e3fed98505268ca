// Children in a grid of equal-width columns, row after row, each centred in its cell; the
// number of columns is set, or follows from the available width and an item width.
#pragma once

#include <cstdint>

#include "ui/box/layout.h"

namespace ui {

class TileLayout : public Layout {
 public:
  TileLayout() = default;

  bool SetAttribute(const std::u16string& name, const std::u16string& value) override;
  SIZE ArrangeChildren(const std::vector<Control*>& children, RECT rect) override;
  SIZE SizeToChildren(const std::vector<Control*>& children, SIZE available) override;

  SIZE GetItemSize() const { return item_size_; }
  void SetItemSize(SIZE size);
  int32_t GetColumns() const { return columns_; }
  // Values below 1 are ignored.
  void SetColumns(int32_t columns);

 private:
  // The height of the row that starts at `children[first]`, margins included.
  int RowHeight(const std::vector<Control*>& children, size_t first, int cell_width) const;

  SIZE item_size_{0, 0};
  int32_t columns_ = 1;
};

}  // namespace ui
