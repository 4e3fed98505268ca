// The drawing attributes one list shares among its items: font, text style and padding, text
// colours per state, background colours and images per state, and alternating rows.
#pragma once

#include <cstdint>
#include <string>

#include "ui/core/control.h"
#include "ui/core/state_color_table.h"
#include "ui/core/state_image_table.h"
#include "ui/render/render_helpers.h"

namespace ui {

class ListItemStyle {
 public:
  // `list` is repainted and re-arranged by attribute changes.
  explicit ListItemStyle(Control* list);
  ListItemStyle(const ListItemStyle&) = delete;
  ListItemStyle& operator=(const ListItemStyle&) = delete;

  // True when the attribute was one of the item style's.
  bool SetAttribute(const std::u16string& name, const std::u16string& value);

  // The background colour and image of `item` at list position `index`.
  void PaintItemBackground(HDC dc, Control* item, bool selected, int index);
  // The text of an item in `rect`, in the colour of its state.
  void PaintItemText(HDC dc, const RECT& rect, const std::u16string& text, ControlStateType state,
                     bool selected) const;

  int GetFont() const { return font_; }
  uint32_t GetTextStyle() const { return text_style_; }
  RECT GetTextPadding() const { return text_padding_; }
  bool IsAlternateBackground() const { return alternate_background_; }

 private:
  // Normal rows at odd positions skip the normal background with alternate backgrounds on.
  bool SkipsNormal(ControlStateType state, int index) const;

  Control* list_;
  int font_ = -1;
  uint32_t text_style_ = kTextVerticalCenter | kTextEndEllipsis;
  RECT text_padding_{0, 0, 0, 0};
  uint32_t text_colour_ = 0xFF000000;
  bool alternate_background_ = false;
  uint32_t selected_text_colour_ = 0xFF000000;
  uint32_t hot_text_colour_ = 0xFF000000;
  uint32_t disabled_text_colour_ = 0xFFCCCCCC;
  StateColorTable background_colours_;
  std::u16string selected_background_colour_;
  StateImageTable images_;
};

}  // namespace ui
