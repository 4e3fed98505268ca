// Image strings from skin markup: arbitrary UTF-16 text applied over a default attribute.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/render/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  ui::Image image;
  image.AssignImageString(text);
  image.attribute.ApplyImageString(text);
  return 0;
}
