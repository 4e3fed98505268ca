// Writes what an X window shows as a PNG: xshot WINDOW_ID|root OUT.png (the id in decimal or 0x
// hex, as xdotool prints it). "root" is the whole screen as the server composes it, the other
// windows over and under each other included. A window is its own pixels; where its shape cuts it
// away (a skinned window's shadow margin without a compositor) the PNG is transparent. OUT.png is
// written whole or not at all (common/output_file.h). Used by the installer's window tests and
// the main job for screenshots. `xshot --help` lists the flags.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/command_line.h"
#include "common/output_file.h"
#include "common/whole_number.h"

namespace {

constexpr char kUsage[] =
    "usage: xshot WINDOW_ID|root OUT.png\n"
    "Writes what an X window shows as a PNG.\n"
    "\n"
    "  WINDOW_ID    the X window, decimal or 0x hex (as xdotool prints it)\n"
    "  root         the whole screen as the X server composes it\n"
    "  OUT.png      the PNG file to write: a new name or a regular file, replaced once the\n"
    "               PNG is whole (a device, a FIFO or a folder is refused)\n"
    "  --help, -h   this text\n"
    "\n"
    "It reads the display named by DISPLAY. Exit status: 0 when the PNG is written, 1 when it\n"
    "cannot be, 2 for a wrong command line.\n";

// The status of a wrong command line, after saying what is wrong.
int Refuse(const std::string& problem) {
  return common::AnswerCommandLine(common::ParsedCommandLine::kWrong, "xshot", kUsage, problem);
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "xshot: %s\n", what.c_str());
  return 1;
}

// A window id as xdotool prints it: decimal or 0x hex, 1 to 0xffffffff (X11 ids are 32-bit).
bool ParseWindowId(const char* text, Window* window) {
  int64_t value = 0;
  if (!common::ParseWholeNumber(text, common::NumberForms::kDecimalOrHex, 1, 0xffffffff, &value))
    return false;
  *window = static_cast<Window>(value);
  return true;
}

// The PNG of `surface`, or false with `why` from cairo.
bool EncodePng(cairo_surface_t* surface, std::string* png, std::string* why) {
  const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, png);
  if (status != CAIRO_STATUS_SUCCESS) *why = cairo_status_to_string(status);
  return status == CAIRO_STATUS_SUCCESS;
}

// The X error the last requests caused, instead of Xlib's default handler, which prints the raw
// request and ends the program.
int g_last_x_error = Success;

int RecordXError(Display*, XErrorEvent* event) {
  g_last_x_error = event->error_code;
  return 0;
}

// Sends what is queued and gives (and clears) the X error it caused.
int TakeXError(Display* display) {
  XSync(display, False);
  const int error = g_last_x_error;
  g_last_x_error = Success;
  return error;
}

// Whether (x, y) lies in the window's bounding shape; true for an unshaped window.
class BoundingShape {
 public:
  BoundingShape(Display* display, Window window) {
    int event_base = 0, error_base = 0, ordering = 0;
    if (!XShapeQueryExtension(display, &event_base, &error_base)) return;
    int bounding_shaped = 0, clip_shaped = 0, x = 0, y = 0;
    unsigned width = 0, height = 0;
    int xc = 0, yc = 0;
    unsigned wc = 0, hc = 0;
    if (!XShapeQueryExtents(display, window, &bounding_shaped, &x, &y, &width, &height,
                            &clip_shaped, &xc, &yc, &wc, &hc) ||
        !bounding_shaped)
      return;
    rectangles_ = XShapeGetRectangles(display, window, ShapeBounding, &count_, &ordering);
    shaped_ = true;
  }
  ~BoundingShape() {
    if (rectangles_) XFree(rectangles_);
  }
  bool Holds(int x, int y) const {
    if (!shaped_) return true;
    for (int i = 0; i < count_; ++i) {
      const XRectangle& r = rectangles_[i];
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    }
    return false;
  }

 private:
  bool shaped_ = false;
  XRectangle* rectangles_ = nullptr;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (common::IsHelpFlag(argument)) {
      return common::AnswerCommandLine(common::ParsedCommandLine::kHelp, "xshot", kUsage, "");
    }
    if (argument.size() > 1 && argument[0] == '-') return Refuse("unknown flag " + argument);
  }
  if (argc != 3) return Refuse("a window id (or root) and an output file are needed");
  if (argv[2][0] == '\0') return Refuse("the output file needs a name, not an empty one");
  const bool root = std::strcmp(argv[1], "root") == 0;
  Window window = 0;
  if (!root && !ParseWindowId(argv[1], &window)) {
    return Refuse(
        "the window id is a number from 1 to 0xffffffff (decimal or 0x hex) or root, not \"" +
        std::string(argv[1]) + "\"");
  }
  // Before anything is read from the server: a device, a FIFO or a folder never takes the PNG.
  const std::string out = argv[2];
  std::string why;
  if (!common::CheckOutputFile(out, &why)) return Fail("cannot write " + out + ": " + why);
  const char* display_name = std::getenv("DISPLAY");
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) {
    return Fail(display_name && *display_name
                    ? std::string("cannot open the X display ") + display_name
                    : std::string("no X display: DISPLAY is not set"));
  }
  XSetErrorHandler(&RecordXError);
  if (root) window = DefaultRootWindow(display.get());
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display.get(), window, &attributes) ||
      TakeXError(display.get()) != Success) {
    return Fail("the window " + std::string(argv[1]) + " does not exist");
  }
  XImage* image = XGetImage(display.get(), window, 0, 0, attributes.width, attributes.height,
                            AllPlanes, ZPixmap);
  if (!image || TakeXError(display.get()) != Success) {
    if (image) XDestroyImage(image);
    return Fail(attributes.map_state == IsViewable
                    ? "the pixels of the window " + std::string(argv[1]) + " cannot be read"
                    : "the window " + std::string(argv[1]) + " is not shown on the screen");
  }
  const BoundingShape shape(display.get(), window);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, attributes.width, attributes.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < attributes.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < attributes.width; ++x) {
      if (!shape.Holds(x, y)) {
        row[x] = 0;
        continue;
      }
      const unsigned long pixel = XGetPixel(image, x, y);
      const uint32_t r = (pixel & image->red_mask) >> __builtin_ctzl(image->red_mask);
      const uint32_t g = (pixel & image->green_mask) >> __builtin_ctzl(image->green_mask);
      const uint32_t b = (pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
      row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  XDestroyImage(image);
  std::string png;
  const bool encoded = EncodePng(surface, &png, &why);
  cairo_surface_destroy(surface);
  if (!encoded || !common::WriteOutputFile(out, png, &why))
    return Fail("cannot write " + out + ": " + why);
  return 0;
}
