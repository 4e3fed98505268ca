/*
 * Lays children out in a grid of equal columns, row after row. The column count is shared state:
 * both arranging and sizing recompute it from the item width when one is set, and keep it at 1 or
 * more because they divide by it. Arranging measures a whole row when it reaches the row's first
 * tile, then centres each child in its cell. Changing the item size or the columns asks the owner
 * to lay out again.
 */
#include "ui/box/tile_layout.h"

#include <algorithm>

#include "ui/box/box.h"
#include "ui/core/control.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

// Offered as the height while a row is measured, so that a child can report the height its width
// calls for.
constexpr int kUnboundedHeight = 9999;

}  // namespace

bool TileLayout::SetAttribute(const std::u16string& name, const std::u16string& value) {
  if (name == u"itemsize") {
    std::vector<int> v = ReadNumberList(value, 2);
    SetItemSize(SIZE{v[0], v[1]});
    return true;
  }
  if (name == u"columns") {
    SetColumns(static_cast<int32_t>(ReadDecimal(value, 0, nullptr)));
    return true;
  }
  return Layout::SetAttribute(name, value);
}

void TileLayout::SetItemSize(SIZE size) {
  if (size.cx == item_size_.cx && size.cy == item_size_.cy) return;
  item_size_ = size;
  // Until an owner is set, the new size is just stored.
  if (owner_) owner_->Rearrange();
}

void TileLayout::SetColumns(int32_t columns) {
  if (columns <= 0) return;
  columns_ = columns;
  if (owner_) owner_->Rearrange();
}

int TileLayout::RowHeight(const std::vector<Control*>& children, size_t first,
                          int cell_width) const {
  const int half = child_margin_ / 2;
  int tallest = 0;
  int in_row = 0;
  // The row is filled by in-flow children alone, so hidden and floating ones are passed over
  // without using up a column.
  for (size_t i = first; i < children.size() && in_row < columns_; ++i) {
    Control* child = children[i];
    if (!InFlow(child)) continue;
    RECT m = child->GetMargin();
    int width = cell_width - m.left - m.right;
    const bool edge = in_row == 0 || in_row == columns_ - 1;
    width -= edge ? half : child_margin_;
    width = ClampWidth(child, width);
    SIZE measured = child->EstimateSize(SIZE{width, kUnboundedHeight});
    int height = ClampHeight(child, measured.cy);
    tallest = std::max<int>(tallest, height + m.top + m.bottom);
    ++in_row;
  }
  return tallest;
}

SIZE TileLayout::ArrangeChildren(const std::vector<Control*>& children, RECT rect) {
  const int width = rect.right - rect.left;
  // An item width overrides a column count that was set: a width of 320 with items of 100 gives 3
  // columns, each 106 wide.
  if (item_size_.cx > 0) columns_ = width / item_size_.cx;
  if (columns_ <= 0) columns_ = 1;
  const int cell_width = width / columns_;
  int leftover = width - columns_ * cell_width;
  const int half = child_margin_ / 2;
  int x = rect.left;
  int y = rect.top;
  int row_height = 0;
  int placed = 0;
  int needed = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    Control* child = children[i];
    if (!child->IsVisible()) continue;
    if (child->IsFloat()) {
      PlaceFloatChild(child, rect);
      continue;
    }
    int cell_right = x + cell_width;
    if (leftover > 0) {
      ++cell_right;
      --leftover;
    }
    // Needed before the row's first tile is built, since the tile's bottom edge comes from it.
    if (placed % columns_ == 0) row_height = RowHeight(children, i, cell_right - x);
    const bool first_column = placed % columns_ == 0;
    const bool last_column = (placed + 1) % columns_ == 0;
    RECT m = child->GetMargin();
    // Neighbours split the child margin: at 10 each gives up 5 on the side where they meet, while
    // the outer edges of the grid give up nothing.
    RECT tile{x + m.left + (first_column ? 0 : half), y + m.top,
              cell_right - m.right - (last_column ? 0 : half), y + row_height};
    const int tile_width = tile.right - tile.left;
    const int tile_height = tile.bottom - tile.top;
    SIZE size = child->EstimateSize(SIZE{tile_width, tile_height});
    if (size.cx == -1) size.cx = tile_width;
    if (size.cy == -1) size.cy = tile_height;
    size.cx = ClampWidth(child, size.cx);
    size.cy = ClampHeight(child, size.cy);
    // A child 60 wide in a tile from 10 to 110 starts at (10 + 110 - 60) / 2 = 30 and ends at 90.
    const int left = (tile.left + tile.right - size.cx) / 2;
    const int top = (tile.top + tile.bottom - size.cy) / 2;
    child->SetPos(RECT{left, top, left + size.cx, top + size.cy});
    ++placed;
    if (placed % columns_ == 0) {
      x = rect.left;
      y += row_height + child_margin_;
      row_height = 0;
    } else {
      x = cell_right;
    }
    // The last placed tile decides, so the child margin below the final row is not counted.
    needed = tile.bottom - rect.top;
  }
  return SIZE{width, needed};
}

SIZE TileLayout::SizeToChildren(const std::vector<Control*>& children, SIZE available) {
  // The qualified call bypasses overrides, so the width comes from Control's own estimate.
  SIZE size{owner_ ? owner_->Control::EstimateSize(available).cx : 0, 0};
  if (item_size_.cx > 0 && owner_) {
    // A stretching or auto-sized owner has no fixed width to divide: the available one stands in.
    const int width = owner_->GetFixedWidth() >= 0 ? owner_->GetFixedWidth() : available.cx;
    columns_ = width / item_size_.cx;
  }
  if (columns_ <= 0) columns_ = 1;
  if (children.empty()) return size;
  const int count = static_cast<int>(children.size());
  // A partly filled row counts as a whole one: 7 children in 3 columns make 3 rows, with 2 child
  // margins between them.
  const int rows = count / columns_ + (count % columns_ ? 1 : 0);
  size.cy += children.front()->GetFixedHeight() * rows + padding_.top + padding_.bottom +
             child_margin_ * (rows - 1);
  return size;
}

}  // namespace ui
