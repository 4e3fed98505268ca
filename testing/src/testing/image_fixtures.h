// Pictures made in memory for image-decoding tests: PNGs through cairo and GIFs written byte by
// byte (frames, delays and sizes exactly as a test needs them, broken ones included).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ov_testing {

// Straight (not premultiplied) 0xAARRGGBB for pixel (x, y).
using PixelFunction = std::function<std::uint32_t(int x, int y)>;

std::vector<std::uint8_t> EncodePng(int width, int height, const PixelFunction& pixel);

// GIF palette indices: 0 black, 1 red, 2 green, 3 blue.
struct GifFrame {
  std::uint16_t delay = 0;  // hundredths of a second, written as given
  std::uint8_t colour = 1;  // every pixel of the frame
  bool with_control_block = true;
};

// A GIF89a of the given logical screen with one full-screen image per frame. `frame_width` and
// `frame_height` (when above 0) override the image descriptors' size.
std::vector<std::uint8_t> EncodeGif(int width, int height, const std::vector<GifFrame>& frames,
                                    int frame_width = 0, int frame_height = 0);

}  // namespace ov_testing
