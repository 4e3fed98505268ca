#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/render/image_attribute.h"
#include "ui/resources/image_info.h"

namespace ui {

// What a control holds for one picture attribute: the image string, its parsed attribute, the
// animation position and a share of the decoded picture (loaded on first draw).
struct Image {
  // Resets the attribute, keeps the text as image string and file, applies its pairs, rewinds
  // the animation and drops the decoded picture.
  void AssignImageString(const std::u16string& text);
  // Image string and file empty, every other attribute field at its default.
  void ClearAttribute();

  std::u16string image_string;
  ImageAttribute attribute;
  int32_t frame_index = 0;
  bool playing = false;
  std::shared_ptr<ImageInfo> info;
};

}  // namespace ui
