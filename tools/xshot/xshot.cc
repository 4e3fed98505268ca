// Writes what an X window shows as a PNG: xshot WINDOW_ID OUT.png (the id in decimal or 0x hex,
// as xdotool prints it). Used by the installer's window tests and the main job for screenshots.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "xshot: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xshot WINDOW_ID OUT.png\n");
    return 2;
  }
  const Window window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return Fail("no X display");
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display.get(), window, &attributes)) return Fail("no such window");
  XImage* image = XGetImage(display.get(), window, 0, 0, attributes.width, attributes.height,
                            AllPlanes, ZPixmap);
  if (!image) return Fail("the window's pixels cannot be read");
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < attributes.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const uint32_t r = (pixel & image->red_mask) >> __builtin_ctzl(image->red_mask);
      const uint32_t g = (pixel & image->green_mask) >> __builtin_ctzl(image->green_mask);
      const uint32_t b = (pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
      row[x] = (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  XDestroyImage(image);
  const cairo_status_t status = cairo_surface_write_to_png(surface, argv[2]);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return Fail("the PNG cannot be written");
  return 0;
}
