/*
 * Copies pixels from the X server into cairo images that outlive the connection they came over.
 * The screen and window captures each open their own connection to $DISPLAY, check what is asked
 * for and leave the copying to one shared routine, which turns the visual's channel masks into
 * cairo's 32-bit pixels. The whole-screen capture measures the screen first and then goes the same
 * way as a rectangle. Reading a pixel or writing a PNG needs the finished image and no display.
 */
#include "testing/x_screenshot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "testing/xlib.h"

namespace ov_testing {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The shift that brings a visual's channel mask down to its lowest bit.
int ShiftOf(unsigned long mask) {
  // 0xFF0000 gives 16, 0xFF00 gives 8 and 0xFF gives 0. An empty mask gives 0 instead of looping
  // for good.
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Xlib's default handler ends the process on a protocol error; with this one the failed call
// returns and its result tells of the failure.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

ScreenImage CaptureDrawable(Display* display, Drawable drawable, int x, int y, int width,
                            int height, bool with_alpha) {
  XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return nullptr;
  ScreenImage result(cairo_image_surface_create(
      with_alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height));
  // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards,
  // or it may work from stale contents.
  cairo_surface_flush(result.get());
  unsigned char* data = cairo_image_surface_get_data(result.get());
  int stride = cairo_image_surface_get_stride(result.get());
  int red_shift = ShiftOf(image->red_mask);
  int green_shift = ShiftOf(image->green_mask);
  int blue_shift = ShiftOf(image->blue_mask);
  unsigned long colour_bits = image->red_mask | image->green_mask | image->blue_mask;
  for (int row = 0; row < height; ++row) {
    // The stride counts bytes and may include padding, so the row is found on the byte pointer
    // before the cast to pixels.
    auto* out = reinterpret_cast<std::uint32_t*>(data + row * stride);
    for (int column = 0; column < width; ++column) {
      unsigned long pixel = XGetPixel(image, column, row);
      unsigned red = static_cast<unsigned>((pixel & image->red_mask) >> red_shift) & 0xFF;
      unsigned green = static_cast<unsigned>((pixel & image->green_mask) >> green_shift) & 0xFF;
      unsigned blue = static_cast<unsigned>((pixel & image->blue_mask) >> blue_shift) & 0xFF;
      // The bits a 32-bit visual has beside its colour masks are its alpha.
      unsigned alpha = with_alpha ? static_cast<unsigned>((pixel & ~colour_bits) >> 24) & 0xFF : 0;
      // Red 0x12, green 0x34 and blue 0x56 with alpha 0 give 0x00123456.
      out[column] = (alpha << 24) | (red << 16) | (green << 8) | blue;
    }
  }
  XDestroyImage(image);
  cairo_surface_mark_dirty(result.get());
  return result;
}

}  // namespace

ScreenImage CaptureScreen(int x, int y, int width, int height) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name || width <= 0 || height <= 0) return nullptr;
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name));
  if (!display) return nullptr;
  int screen = DefaultScreen(display.get());
  // The server answers a rectangle that leaves the root window with an error, and no handler is
  // set here to absorb it. On a screen 1920 wide, x 1900 with width 100 ends at 2000 and is
  // refused.
  if (x < 0 || y < 0 || x + width > DisplayWidth(display.get(), screen) ||
      y + height > DisplayHeight(display.get(), screen))
    return nullptr;
  return CaptureDrawable(display.get(), RootWindow(display.get(), screen), x, y, width, height,
                         false);
}

ScreenImage CaptureWindow(unsigned long window) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name));
  if (!display) return nullptr;
  // The handler belongs to the whole process, not to this connection, so the previous one is kept
  // and put back. The window may also vanish between the two requests below, which is why both run
  // under it.
  XErrorHandler previous = XSetErrorHandler(&IgnoreError);
  XWindowAttributes attributes{};
  Status found = XGetWindowAttributes(display.get(), window, &attributes);
  ScreenImage image;
  if (found)
    image = CaptureDrawable(display.get(), window, 0, 0, attributes.width, attributes.height,
                            attributes.depth == 32);
  // Waits until the server has handled all requests, so that a late error still meets IgnoreError
  // and not the restored handler.
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  return image;
}

ScreenImage CaptureWholeScreen() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  int width = 0;
  int height = 0;
  {
    // The inner block closes this connection before CaptureScreen opens its own.
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name));
    if (!display) return nullptr;
    width = DisplayWidth(display.get(), DefaultScreen(display.get()));
    height = DisplayHeight(display.get(), DefaultScreen(display.get()));
  }
  return CaptureScreen(0, 0, width, height);
}

unsigned ScreenPixel(cairo_surface_t* image, int x, int y) {
  if (!image || x < 0 || y < 0 || x >= cairo_image_surface_get_width(image) ||
      y >= cairo_image_surface_get_height(image))
    return 0;
  cairo_surface_flush(image);
  const unsigned char* row =
      cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
  // Cairo leaves the top byte of an RGB24 pixel undefined, so it is masked off: 0xFF123456 is
  // returned as 0x00123456.
  return cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32 ? pixel : pixel & 0xFFFFFFu;
}

bool WriteScreenPng(cairo_surface_t* image, const std::string& path) {
  return image && cairo_surface_write_to_png(image, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace ov_testing
