/*
 * Sets defaults before applying the text, so its pairs, including a file pair, override the
 * starting values.
 */
#include "ui/render/image.h"

namespace ui {

void Image::AssignImageString(const std::u16string& text) {
  attribute.SetDefaults();
  image_string = text;
  attribute.file = text;
  attribute.ApplyImageString(text);
  frame_index = 0;
  playing = false;
  info.reset();
}

void Image::ClearAttribute() {
  image_string.clear();
  attribute.SetDefaults();
}

}  // namespace ui
