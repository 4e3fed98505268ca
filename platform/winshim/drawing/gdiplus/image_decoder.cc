/*
 * Turns the bytes of a picture into cairo surfaces by way of a gdk-pixbuf loader chosen from the
 * signature. Declared sizes are checked before the loader is created, and the size the loader
 * reports is checked again during decoding. A GIF is scanned first, and the scan decides how many
 * frames are taken and which delays are stored. With more than one frame the animation is stepped
 * on an artificial clock; otherwise the single pixbuf is converted.
 */
#include "gdiplus/image_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>

#include "gdiplus/gif_scanner.h"
#include "gdiplus/image_headers.h"
#include "gdiplus/image_limits.h"

namespace Gdiplus {
namespace {

using winshim::internal::kMaxAnimationPixels;
using winshim::internal::kMaxImageFrames;
using winshim::internal::SizeWithinLimits;
using winshim::internal::SurfacePtr;

// Drops the one reference that a unique_ptr holds on a loader or an iterator.
struct GObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};

// The gdk-pixbuf loader for the bytes' signature; only the formats a skin uses are decoded, so
// no other loader ever sees skin data.
const char* LoaderType(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Each test checks the length before it touches the bytes, so short or empty data falls through
  // to nullptr.
  if (size >= sizeof(kPng) && std::memcmp(data, kPng, sizeof(kPng)) == 0) return "png";
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return "jpeg";
  if (winshim::internal::IsGif(data, size)) return "gif";
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return "bmp";
  if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0) return "ico";
  return nullptr;
}

// The decoder asks before it allocates; a size out of bounds is answered with 0 x 0, which every
// loader treats as a fatal error.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer refused) {
  // The flag lives in DecodeImage and lets it tell a refused size from corrupt data, since both
  // make the loader fail.
  if (!SizeWithinLimits(width, height)) {
    *static_cast<bool*>(refused) = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// gdk-pixbuf's straight RGB(A) to cairo's premultiplied native-endian ARGB32.
SurfacePtr SurfaceFromPixbuf(GdkPixbuf* pixbuf) {
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return nullptr;
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // Only RGBA with alpha and RGB without it pass. The pixel loop relies on this when it reads
  // in[3] and steps by channels.
  if ((channels != 4 || !alpha) && (channels != 3 || alpha)) return nullptr;
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
  int source_stride = gdk_pixbuf_get_rowstride(pixbuf);
  unsigned char* target = cairo_image_surface_get_data(surface.get());
  int target_stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    // Rows are found by stride because either side may pad them. The cast makes the product a
    // ptrdiff_t, so it does not overflow int on a large picture.
    const guchar* in = source + static_cast<std::ptrdiff_t>(y) * source_stride;
    auto* out =
        reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) * target_stride);
    for (int x = 0; x < width; ++x, in += channels) {
      std::uint32_t a = alpha ? in[3] : 255;
      // Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha 255
      // leaves a channel unchanged and alpha 0 turns it into 0, so no channel exceeds its alpha,
      // as cairo requires.
      std::uint32_t r = (in[0] * a + 127) / 255;
      std::uint32_t g = (in[1] * a + 127) / 255;
      std::uint32_t b = (in[2] * a + 127) / 255;
      out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Composited frames, stepped by the animation's own delays.
Status TakeAnimationFrames(GdkPixbufAnimation* animation, std::size_t count, DecodedFrames* out) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal time = {0, 0};
  // The clock starts at zero and is moved by hand, so the frames come out without waiting and do
  // not depend on the time of day.
  std::unique_ptr<GdkPixbufAnimationIter, GObjectDeleter> iter(
      gdk_pixbuf_animation_get_iter(animation, &time));
  for (std::size_t i = 0; i < count; ++i) {
    SurfacePtr frame = SurfaceFromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(iter.get()));
    if (!frame) return GenericError;
    out->frames.push_back(std::move(frame));
    // Leaves before asking for a delay, because the last frame may report -1 when it is to stay on
    // screen.
    if (i + 1 == count) break;
    int delay = gdk_pixbuf_animation_iter_get_delay_time(iter.get());
    if (delay < 0) return GenericError;  // the decoder found fewer frames than the file lists
    // The delay is in milliseconds and the clock takes microseconds: 100 becomes 100000.
    g_time_val_add(&time, static_cast<glong>(delay) * 1000);
    gdk_pixbuf_animation_iter_advance(iter.get(), &time);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return Ok;
}

}  // namespace

Status DecodeImage(const std::uint8_t* data, std::size_t size, DecodedFrames* out) {
  *out = DecodedFrames();
  const char* type = data != nullptr ? LoaderType(data, size) : nullptr;
  if (type == nullptr) return UnknownImageFormat;

  winshim::internal::GifScan gif;
  if (std::strcmp(type, "gif") == 0) {
    gif = winshim::internal::ScanGif(data, size, kMaxImageFrames);
    if (gif.too_many_frames) return ValueOverflow;
    if (!gif.valid) return GenericError;
    // The side limits come first and the product is formed in 64 bits, so it cannot overflow. At
    // 640 x 480, 100 frames make 30720000 pixels and pass the limit of 33554432; 110 frames make
    // 33792000 and do not.
    if (!SizeWithinLimits(gif.screen_width, gif.screen_height) ||
        !SizeWithinLimits(gif.max_frame_width, gif.max_frame_height) ||
        static_cast<std::int64_t>(gif.delays.size()) * gif.screen_width * gif.screen_height >
            kMaxAnimationPixels)
      return ValueOverflow;
    out->animated_format = true;
  } else if (!winshim::internal::HeaderWithinLimits(type, data, size)) {
    return ValueOverflow;
  }

  std::unique_ptr<GdkPixbufLoader, GObjectDeleter> loader(
      gdk_pixbuf_loader_new_with_type(type, nullptr));
  if (!loader) return UnknownImageFormat;
  bool refused = false;
  // The handler writes through this pointer while the loader is written or closed, so refused must
  // stay alive until both calls are done.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &refused);
  GError* error = nullptr;
  bool written = gdk_pixbuf_loader_write(loader.get(), data, size, &error);
  // Frees the error and resets the pointer to null, which GLib expects before the same variable is
  // passed to the close call.
  g_clear_error(&error);
  // A failed write has closed the loader already.
  bool closed = written && gdk_pixbuf_loader_close(loader.get(), &error);
  g_clear_error(&error);
  // Must come before the general failure test, or a picture that is too large would be reported as
  // GenericError.
  if (refused) return ValueOverflow;
  if (!written || !closed) return GenericError;

  std::size_t frame_count = out->animated_format ? gif.delays.size() : 1;
  if (frame_count > 1) {
    GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader.get());
    if (animation == nullptr) return GenericError;
    Status status = TakeAnimationFrames(animation, frame_count, out);
    if (status != Ok) {
      // Frames taken before the failure are dropped, so the caller does not see part of an
      // animation.
      out->frames.clear();
      return status;
    }
    // These are the raw values from the scan; the iterator's delays only move the clock.
    out->delays = gif.delays;
  } else {
    // The loader keeps ownership of the pixbuf. The surface is a copy, so it outlives the loader.
    SurfacePtr frame = SurfaceFromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    if (!frame) return GenericError;
    out->frames.push_back(std::move(frame));
  }
  out->width = cairo_image_surface_get_width(out->frames.front().get());
  out->height = cairo_image_surface_get_height(out->frames.front().get());
  return Ok;
}

}  // namespace Gdiplus
