// Decodes PNG, JPEG, GIF, BMP and ICO bytes with gdk-pixbuf into premultiplied ARGB32 frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdi/gdi_objects.h"
#include "winshim/gdiplus.h"

namespace Gdiplus {

struct DecodedFrames {
  int width = 0;
  int height = 0;
  bool animated_format = false;  // frames are time steps (GIF), not pages
  std::vector<winshim::internal::SurfacePtr> frames;
  // Raw delays, one per frame, only for more than one frame.
  std::vector<std::uint32_t> delays;
};

// Ok and the frames, or the reason there is no picture: UnknownImageFormat for bytes of no
// supported format, ValueOverflow for pictures over the size, frame or memory bounds,
// GenericError for data the decoder rejects (truncated or corrupt).
Status DecodeImage(const std::uint8_t* data, std::size_t size, DecodedFrames* out);

}  // namespace Gdiplus
