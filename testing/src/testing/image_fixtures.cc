/*
 * Makes PNG and GIF images in memory. PNGs are painted pixel by pixel on a cairo surface and
 * streamed into a vector, while GIFs are assembled as bytes around a small LZW writer for
 * single-colour frames.
 */
#include "testing/image_fixtures.h"

#include <cairo.h>

#include <algorithm>

namespace ov_testing {
namespace {

// Called by cairo, possibly several times for one image, with the output vector as closure.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Low byte first, as GIF stores its words: 300 (0x012C) becomes 2C 01.
void PutWord(std::vector<std::uint8_t>* out, int value) {
  out->push_back(static_cast<std::uint8_t>(value & 0xFF));
  out->push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// LZW with a 2-bit minimum code size, a clear code before every pixel so codes stay 3 bits wide.
std::vector<std::uint8_t> SolidImageData(long pixels, std::uint8_t colour) {
  constexpr unsigned kClear = 4;
  constexpr unsigned kEnd = 5;
  std::vector<std::uint8_t> bits;
  unsigned accumulator = 0;
  int count = 0;
  // Packs 3-bit codes from the lowest bit up. One pixel of colour 1 emits 4, 1, 5, which add up to
  // 0x14C and come out as 4C 01.
  auto emit = [&](unsigned code) {
    accumulator |= code << count;
    count += 3;
    while (count >= 8) {
      bits.push_back(static_cast<std::uint8_t>(accumulator & 0xFF));
      accumulator >>= 8;
      count -= 8;
    }
  };
  for (long i = 0; i < pixels; ++i) {
    emit(kClear);
    emit(colour);
  }
  emit(kEnd);
  // Flushes the last bits, with zeros above them.
  if (count > 0) bits.push_back(static_cast<std::uint8_t>(accumulator & 0xFF));
  return bits;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(int width, int height, const PixelFunction& pixel) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      std::uint32_t argb = pixel(x, y);
      std::uint32_t a = argb >> 24;
      // Cairo's ARGB32 wants colours multiplied by alpha. Adding 127 rounds to nearest: 101 at
      // alpha 128 is 50.7 and gives 51.
      auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (premultiply((argb >> 16) & 0xFF) << 16) |
               (premultiply((argb >> 8) & 0xFF) << 8) | premultiply(argb & 0xFF);
    }
  }
  // Tells cairo that the pixels were changed behind its back, before it reads them.
  cairo_surface_mark_dirty(surface);
  std::vector<std::uint8_t> png;
  cairo_surface_write_to_png_stream(surface, AppendBytes, &png);
  cairo_surface_destroy(surface);
  return png;
}

std::vector<std::uint8_t> EncodeGif(int width, int height, const std::vector<GifFrame>& frames,
                                    int frame_width, int frame_height) {
  if (frame_width <= 0) frame_width = width;
  if (frame_height <= 0) frame_height = height;
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  PutWord(&out, width);
  PutWord(&out, height);
  out.insert(out.end(), {0xF1, 0x00, 0x00});  // global table of 4 colours
  out.insert(out.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  for (const GifFrame& frame : frames) {
    if (frame.with_control_block) {
      out.insert(out.end(), {0x21, 0xF9, 0x04, 0x00});
      PutWord(&out, frame.delay);
      out.insert(out.end(), {0x00, 0x00});
    }
    out.push_back(0x2C);
    PutWord(&out, 0);
    PutWord(&out, 0);
    PutWord(&out, frame_width);
    PutWord(&out, frame_height);
    out.push_back(0x00);
    out.push_back(0x02);  // LZW minimum code size
    // The size is widened before multiplying, so that large frames don't overflow int.
    std::vector<std::uint8_t> data =
        SolidImageData(static_cast<long>(frame_width) * frame_height, frame.colour);
    // Sub-blocks carry a one-byte length, so 600 bytes go out as 255, 255 and 90. The zero after
    // the loop ends them.
    for (size_t pos = 0; pos < data.size(); pos += 255) {
      size_t n = std::min<size_t>(255, data.size() - pos);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), data.begin() + pos, data.begin() + pos + n);
    }
    out.push_back(0x00);
  }
  out.push_back(0x3B);
  return out;
}

}  // namespace ov_testing
