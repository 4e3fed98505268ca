// The X11 window system: one Xlib connection used from the windows' thread. Windows are
// undecorated (the skin draws its own caption); layered windows get a 32-bit ARGB visual; the
// front buffer is put on the window as an image. Without a compositor nothing blends a layered
// window's alpha, so such a window is shaped to its pixels that are at least half opaque (a
// skin's soft shadow is cut away instead of showing as a dark frame). Input, including the test
// API's injection through XTest, comes back as X events and goes through the shared translation.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/utf.h"
#include "gdi/font_map.h"
#include "platform/fsutil/path_control.h"
#include "platform/processes/display_name.h"
#include "platform/processes/display_owner.h"
#include "platform/processes/roots_settings.h"
#include "window_system.h"
#include "winshim/test.h"
#include "x11_keys.h"

namespace winshim {
namespace internal {
namespace {

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            LeaveWindowMask | KeyPressMask | KeyReleaseMask | FocusChangeMask |
                            StructureNotifyMask;
constexpr unsigned kGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

std::atomic<bool> g_connection_lost{false};
std::atomic<std::size_t> g_x_errors{0};

// Protocol errors (a window gone behind our back, a bad match) are counted and reported, never
// fatal.
int OnXError(Display* display, XErrorEvent* error) {
  char text[128] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "winshim: X error %d (%s), request %d\n", error->error_code, text,
               error->request_code);
  g_x_errors.fetch_add(1);
  return 0;
}

// The connection itself broke (the server went away): Xlib must not exit the process.
int OnXIOError(Display*) {
  g_connection_lost = true;
  return 0;
}
void OnXIOErrorExit(Display*, void*) { g_connection_lost = true; }

// Without a compositor a layered window shows its pixels of at least this alpha.
constexpr uint32_t kShownAlpha = 0x80;

// The runs [begin, end) of a row of ARGB32 pixels whose alpha is at least kShownAlpha.
using PixelRuns = std::vector<std::pair<int, int>>;
PixelRuns ShownRuns(const uint32_t* row, int width) {
  PixelRuns runs;
  int x = 0;
  while (x < width) {
    while (x < width && (row[x] >> 24) < kShownAlpha) ++x;
    const int begin = x;
    while (x < width && (row[x] >> 24) >= kShownAlpha) ++x;
    if (x > begin) runs.emplace_back(begin, x);
  }
  return runs;
}

// How long a paste waits for the clipboard's owner to answer.
constexpr int kClipboardAnswerMs = 2000;
// Texts larger than this come in pieces (INCR), which is not taken.
constexpr long kMaxClipboardWords = 1 << 22;

std::u16string Latin1ToUtf16(const char* text, int length) {
  std::u16string result;
  for (int i = 0; i < length; ++i)
    result.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
  return result;
}

std::u16string Utf8ToUtf16(const char* text, std::size_t length) {
  std::u16string result;
  common::Utf8ToUtf16(text, length, common::IllFormedUtf8::kReplaceMaximalSubpart, &result);
  return result;
}

Bool IsSelectionNotifyFor(Display*, XEvent* event, XPointer window) {
  return event->type == SelectionNotify &&
         event->xselection.requestor == *reinterpret_cast<Window*>(window);
}

class X11Backend final : public WindowBackend {
 public:
  explicit X11Backend(Display* display) : display_(display) {
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    XSetErrorHandler(&OnXError);
    XSetIOErrorHandler(&OnXIOError);
    XSetIOErrorExitHandler(display_, &OnXIOErrorExit, nullptr);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    have_argb_ = XMatchVisualInfo(display_, screen_, 32, TrueColor, &argb_visual_) != 0;
    if (have_argb_)
      argb_colormap_ = XCreateColormap(display_, root_, argb_visual_.visual, AllocNone);
    int event_base, error_base, major, minor;
    have_xtest_ = XTestQueryExtension(display_, &event_base, &error_base, &major, &minor);
    wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    wm_delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    motif_hints_ = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    paste_property_ = XInternAtom(display_, "WINSHIM_PASTE", False);
    incr_ = XInternAtom(display_, "INCR", False);
    net_workarea_ = XInternAtom(display_, "_NET_WORKAREA", False);
    window_manager_ = XGetSelectionOwner(display_, XInternAtom(display_, "WM_S0", False)) != None;
    compositor_selection_ =
        XInternAtom(display_, ("_NET_WM_CM_S" + std::to_string(screen_)).c_str(), False);
    have_shape_ = XShapeQueryExtension(display_, &event_base, &error_base) != 0;
    OpenInputMethod();
  }
  ~X11Backend() override = default;  // the connection lives as long as the process

  const char* Name() const override { return "x11"; }

  RECT Screen() override {
    return RECT{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
  }

  // The desktop's first work area as the window manager states it, else the whole screen.
  RECT WorkArea() override {
    RECT screen = Screen();
    if (Lost()) return screen;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    RECT work = screen;
    if (XGetWindowProperty(display_, root_, net_workarea_, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count >= 4) {
      const long* values = reinterpret_cast<const long*>(data);
      RECT stated{static_cast<LONG>(values[0]), static_cast<LONG>(values[1]),
                  static_cast<LONG>(values[0] + values[2]),
                  static_cast<LONG>(values[1] + values[3])};
      RECT inside;
      if (IntersectRect(&inside, &stated, &screen)) work = inside;
    }
    if (data) XFree(data);
    return work;
  }

  void CreateNative(WindowRecord& window) override {
    if (Lost()) return;
    WindowFrame& frame = *window.frame;
    XSetWindowAttributes attributes{};
    unsigned long mask = CWEventMask | CWBorderPixel | CWBackPixel;
    attributes.event_mask = kEventMask;
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    int depth = DefaultDepth(display_, screen_);
    Visual* visual = DefaultVisual(display_, screen_);
    if (frame.layered && have_argb_) {
      depth = 32;
      visual = argb_visual_.visual;
      attributes.colormap = argb_colormap_;
      mask |= CWColormap;
    }
    if (window.ex_style & WS_EX_TOOLWINDOW && frame.popup) {
      attributes.override_redirect = True;
      mask |= CWOverrideRedirect;
    }
    // A compositor that starts later is seen by windows made after it.
    composited_ = XGetSelectionOwner(display_, compositor_selection_) != None;
    Window native = XCreateWindow(display_, root_, frame.rect.left, frame.rect.top,
                                  std::max(FrameWidth(frame), 1), std::max(FrameHeight(frame), 1),
                                  0, depth, InputOutput, visual, mask, &attributes);
    frame.native = native;
    depths_[native] = depth;
    windows_[native] = window.hwnd;
    XSetWMProtocols(display_, native, &wm_delete_, 1);
    // Motif hints: flags = decorations, decorations = none.
    long hints[5] = {2, 0, 0, 0, 0};
    XChangeProperty(display_, native, motif_hints_, motif_hints_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
    gcs_[native] = XCreateGC(display_, native, 0, nullptr);
    if (xim_) {
      XIC context = XCreateIC(xim_, XNInputStyle, xim_style_, XNClientWindow, native, XNFocusWindow,
                              native, nullptr);
      if (context) input_contexts_[native] = context;
    }
    XFlush(display_);
  }

  void DestroyNative(WindowRecord& window) override {
    Window native = window.frame->native;
    if (!native) return;
    windows_.erase(native);
    depths_.erase(native);
    alpha_shapes_.erase(native);
    alpha_shape_widths_.erase(native);
    auto context = input_contexts_.find(native);
    if (context != input_contexts_.end()) {
      XDestroyIC(context->second);
      input_contexts_.erase(context);
    }
    auto gc = gcs_.find(native);
    // Freeing a GC also releases Xlib's own record of it, which a lost connection still holds.
    if (gc != gcs_.end()) {
      XFreeGC(display_, gc->second);
      gcs_.erase(gc);
    }
    if (!Lost()) {
      XDestroyWindow(display_, native);
      XFlush(display_);
    }
    window.frame->native = 0;
  }

  void ShowNative(WindowRecord& window, bool visible) override {
    if (Lost() || !window.frame->native) return;
    if (!visible) {
      XUnmapWindow(display_, window.frame->native);
    } else if (FrameHasPicture(*window.frame)) {
      XMapRaised(display_, window.frame->native);
      // A layered window's picture comes with it, not at the Expose that follows.
      if (window.frame->layered)
        Present(window, RECT{0, 0, FrameWidth(*window.frame), FrameHeight(*window.frame)});
      // Activated while it had nothing to show, it takes the focus now that it can.
      if (Input().active == window.hwnd) Focus(&window);
    }
    XFlush(display_);
  }

  void MoveNative(WindowRecord& window) override {
    if (Lost() || !window.frame->native) return;
    const WindowFrame& frame = *window.frame;
    XMoveResizeWindow(display_, frame.native, frame.rect.left, frame.rect.top,
                      std::max(FrameWidth(frame), 1), std::max(FrameHeight(frame), 1));
    XFlush(display_);
  }

  void Present(WindowRecord& window, const RECT& damage) override {
    if (Lost() || !window.frame->native) return;
    WindowFrame& frame = *window.frame;
    cairo_surface_t* front = frame.front.get();
    cairo_surface_flush(front);
    int width = cairo_image_surface_get_width(front);
    int height = cairo_image_surface_get_height(front);
    int x = std::max<int>(damage.left, 0);
    int y = std::max<int>(damage.top, 0);
    int right = std::min<int>(damage.right, width);
    int bottom = std::min<int>(damage.bottom, height);
    if (right <= x || bottom <= y) return;
    Window native = frame.native;
    int depth = depths_[native];
    Visual* visual = depth == 32 ? argb_visual_.visual : DefaultVisual(display_, screen_);
    // ARGB32 in memory is the 32-bit ZPixmap layout of both visuals on little-endian machines.
    XImage* image = XCreateImage(display_, visual, depth, ZPixmap, 0,
                                 reinterpret_cast<char*>(cairo_image_surface_get_data(front)),
                                 width, height, 32, cairo_image_surface_get_stride(front));
    if (!image) return;
    XPutImage(display_, native, gcs_[native], image, x, y, x, y, right - x, bottom - y);
    image->data = nullptr;  // cairo owns the pixels
    XDestroyImage(image);
    if (frame.layered && !composited_ && depth == 32 && UpdateAlphaShape(window, y, bottom))
      ApplyShape(window);
    XFlush(display_);
  }

  void SetTitle(WindowRecord& window) override {
    if (Lost() || !window.frame->native) return;
    std::string title =
        Utf16ToUtf8(window.frame->title.data(), static_cast<long>(window.frame->title.size()));
    // The ICCCM name too, for clients that read only WM_NAME (xdotool's search among them).
    for (Atom name : {net_wm_name_, static_cast<Atom>(XA_WM_NAME)}) {
      XChangeProperty(display_, window.frame->native, name, utf8_string_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()),
                      static_cast<int>(title.size()));
    }
    XFlush(display_);
  }

  void Focus(WindowRecord* window) override {
    if (Lost() || !window || !window->frame->native || !window->frame->visible ||
        !FrameHasPicture(*window->frame))
      return;
    XSetInputFocus(display_, window->frame->native, RevertToParent, CurrentTime);
    if (XIC context = InputContextOf(window->frame->native)) XSetICFocus(context);
    XFlush(display_);
  }

  // With a window manager, iconify as it expects; without one nothing would, so unmap.
  void MinimizeNative(WindowRecord& window, bool minimized) override {
    if (Lost() || !window.frame->native) return;
    if (!minimized)
      ShowNative(window, true);
    else if (window_manager_)
      XIconifyWindow(display_, window.frame->native, screen_);
    else
      XUnmapWindow(display_, window.frame->native);
    XFlush(display_);
  }

  void ShapeNative(WindowRecord& window) override {
    if (Lost() || !have_shape_ || !window.frame->native) return;
    ApplyShape(window);
    XFlush(display_);
  }

  // Only an over-the-spot input method shows its composition where we say.
  void PlaceComposition(WindowRecord& window) override {
    if (Lost() || !(xim_style_ & XIMPreeditPosition)) return;
    XIC context = InputContextOf(window.frame->native);
    if (!context) return;
    XPoint spot{static_cast<short>(window.frame->composition.x),
                static_cast<short>(window.frame->composition.y)};
    XVaNestedList attributes = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    XSetICValues(context, XNPreeditAttributes, attributes, nullptr);
    XFree(attributes);
  }

  void ClaimClipboard() override {
    if (Lost()) return;
    XSetSelectionOwner(display_, clipboard_, ClipboardWindow(), CurrentTime);
    XFlush(display_);
  }

  bool ReadForeignClipboard(std::u16string* text) override {
    if (Lost()) return false;
    Window owner = XGetSelectionOwner(display_, clipboard_);
    if (owner == None || owner == clipboard_window_) return false;
    Window requestor = ClipboardWindow();
    XDeleteProperty(display_, requestor, paste_property_);
    XConvertSelection(display_, clipboard_, utf8_string_, paste_property_, requestor, CurrentTime);
    XFlush(display_);
    XEvent answer;
    if (!WaitForSelectionNotify(requestor, &answer) || answer.xselection.property == None)
      return false;
    return TakePastedText(requestor, text);
  }

  void Capture(WindowRecord* window) override {
    if (Lost()) return;
    if (window && window->frame->native)
      XGrabPointer(display_, window->frame->native, True, kGrabMask, GrabModeAsync, GrabModeAsync,
                   None, None, CurrentTime);
    else
      XUngrabPointer(display_, CurrentTime);
    XFlush(display_);
  }

  void SetCursorShape(int shape) override {
    if (Lost()) return;
    static constexpr unsigned kFontShapes[] = {XC_left_ptr, XC_xterm, XC_hand2};
    if (shape < 0 || shape > 2) return;
    if (!cursors_[shape]) cursors_[shape] = XCreateFontCursor(display_, kFontShapes[shape]);
    for (const auto& entry : windows_) XDefineCursor(display_, entry.first, cursors_[shape]);
    XFlush(display_);
  }

  POINT PointerPosition() override {
    if (Lost()) return POINT{0, 0};
    Window root, child;
    int root_x = 0, root_y = 0, x, y;
    unsigned mask;
    XQueryPointer(display_, root_, &root, &child, &root_x, &root_y, &x, &y, &mask);
    return POINT{root_x, root_y};
  }

  int EventFd() override { return Lost() ? -1 : ConnectionNumber(display_); }

  bool DispatchEvents() override {
    if (Lost()) return false;
    while (!Lost() && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      // The input method takes the key events it composes from.
      if (XFilterEvent(&event, None)) continue;
      Translate(event);
    }
    return !Lost();
  }

  void InjectPointer(POINT screen) override {
    if (Lost() || !have_xtest_) return;
    XTestFakeMotionEvent(display_, screen_, screen.x, screen.y, CurrentTime);
  }

  void InjectButton(int button, bool down) override {
    if (Lost() || !have_xtest_) return;
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down, CurrentTime);
  }

  void InjectKey(int virtual_key, bool down, const std::u16string&) override {
    if (Lost() || !have_xtest_) return;
    KeySym keysym = KeysymOfVirtualKey(virtual_key);
    KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
    if (code) XTestFakeKeyEvent(display_, code, down, CurrentTime);
  }

  // Two round trips: the first has the server handle the injected input, the second brings the
  // events it made into our queue.
  void Sync() override {
    if (Lost()) return;
    XSync(display_, False);
    XSync(display_, False);
  }

 private:
  bool Lost() const { return g_connection_lost.load(); }

  // Re-reads the rows [top, bottom) of a layered window's alpha; true when its shown area changed.
  bool UpdateAlphaShape(WindowRecord& window, int top, int bottom) {
    cairo_surface_t* front = window.frame->front.get();
    const int width = cairo_image_surface_get_width(front);
    const int height = cairo_image_surface_get_height(front);
    const int stride = cairo_image_surface_get_stride(front);
    const unsigned char* data = cairo_image_surface_get_data(front);
    std::vector<PixelRuns>& rows = alpha_shapes_[window.frame->native];
    bool changed = false;
    if (rows.size() != static_cast<std::size_t>(height) ||
        width != alpha_shape_widths_[window.frame->native]) {
      rows.assign(static_cast<std::size_t>(height), PixelRuns{{0, width}});
      alpha_shape_widths_[window.frame->native] = width;
      top = 0;
      bottom = height;
      changed = true;
    }
    for (int y = top; y < bottom; ++y) {
      PixelRuns runs = ShownRuns(reinterpret_cast<const uint32_t*>(data + y * stride), width);
      if (runs == rows[static_cast<std::size_t>(y)]) continue;
      rows[static_cast<std::size_t>(y)] = std::move(runs);
      changed = true;
    }
    return changed;
  }

  // The window's bounding shape: its window region, cut to the shown part of its alpha when a
  // layered window has no compositor to blend it.
  void ApplyShape(WindowRecord& window) {
    if (!have_shape_) return;
    const WindowFrame& frame = *window.frame;
    auto alpha = alpha_shapes_.find(frame.native);
    const bool by_alpha = alpha != alpha_shapes_.end();
    if (!frame.shape && !by_alpha) {
      XShapeCombineMask(display_, frame.native, ShapeBounding, 0, 0, None, ShapeSet);
      return;
    }
    RegionPtr shown(cairo_region_create());
    if (by_alpha) {
      const std::vector<PixelRuns>& rows = alpha->second;
      for (std::size_t y = 0; y < rows.size(); ++y) {
        for (const auto& run : rows[y]) {
          cairo_rectangle_int_t r{run.first, static_cast<int>(y), run.second - run.first, 1};
          cairo_region_union_rectangle(shown.get(), &r);
        }
      }
      if (frame.shape) cairo_region_intersect(shown.get(), frame.shape.get());
    } else {
      cairo_region_union(shown.get(), frame.shape.get());
    }
    const int count = cairo_region_num_rectangles(shown.get());
    std::vector<XRectangle> rectangles(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(shown.get(), i, &r);
      rectangles[static_cast<std::size_t>(i)] =
          XRectangle{static_cast<short>(r.x), static_cast<short>(r.y),
                     static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)};
    }
    XShapeCombineRectangles(display_, frame.native, ShapeBounding, 0, 0, rectangles.data(), count,
                            ShapeSet, YXBanded);
  }

  HWND WindowOf(Window native) const {
    auto it = windows_.find(native);
    return it == windows_.end() ? nullptr : it->second;
  }

  void Translate(XEvent& event) {
    switch (event.type) {
      case MotionNotify: {
        POINT point{event.xmotion.x_root, event.xmotion.y_root};
        TranslatePointerMove(point, WindowAtPoint(point));
        break;
      }
      case ButtonPress:
      case ButtonRelease: {
        POINT point{event.xbutton.x_root, event.xbutton.y_root};
        TranslateButton(point, WindowAtPoint(point), static_cast<int>(event.xbutton.button),
                        event.type == ButtonPress);
        break;
      }
      case LeaveNotify: {
        // Only a leave onto none of our windows: moves into another one say so themselves.
        POINT point{event.xcrossing.x_root, event.xcrossing.y_root};
        if (event.xcrossing.mode == NotifyNormal && !WindowAtPoint(point))
          TranslatePointerLeft(point);
        break;
      }
      case KeyPress:
      case KeyRelease:
        TranslateKeyEvent(event.xkey);
        break;
      case FocusOut:
        TranslateFocusOut();
        break;
      case Expose:
        TranslateExpose(event.xexpose);
        break;
      case ConfigureNotify:
        TranslateConfigure(event.xconfigure);
        break;
      case DestroyNotify:
        // A window destroyed behind our back (another client, a killed window) is gone for its
        // owner too.
        if (HWND hwnd = WindowOf(event.xdestroywindow.window)) {
          windows_.erase(event.xdestroywindow.window);
          if (auto record = FindWindow(hwnd)) record->frame->native = 0;
          DestroyWindow(hwnd);
        }
        break;
      case SelectionRequest:
        AnswerSelectionRequest(event.xselectionrequest);
        break;
      case SelectionClear:
        if (event.xselectionclear.selection == clipboard_) ClipboardTakenByOtherClient();
        break;
      case ClientMessage:
        if (event.xclient.message_type == wm_protocols_ &&
            static_cast<Atom>(event.xclient.data.l[0]) == wm_delete_) {
          if (HWND hwnd = WindowOf(event.xclient.window))
            PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        break;
      default:
        break;
    }
  }

  void TranslateKeyEvent(XKeyEvent& key) {
    char text[64] = {};
    KeySym keysym = NoSymbol;
    XIC context = key.type == KeyPress ? InputContextOf(key.window) : nullptr;
    if (context) {
      Status status = 0;
      int length = Xutf8LookupString(context, &key, text, sizeof text - 1, &keysym, &status);
      if (status == XBufferOverflow) length = 0;
      bool has_text = status == XLookupChars || status == XLookupBoth;
      bool has_key = status == XLookupKeySym || status == XLookupBoth;
      int virtual_key = VirtualKeyOfKeysym(XLookupKeysym(&key, 0));
      if (!virtual_key && has_key) virtual_key = VirtualKeyOfKeysym(keysym);
      std::u16string typed =
          has_text ? Utf8ToUtf16(text, static_cast<std::size_t>(length)) : std::u16string();
      // Text the input method commits without a key of ours still arrives as characters.
      if (!virtual_key) {
        if (!typed.empty()) TranslateCommittedText(typed);
        return;
      }
      TranslateKey(virtual_key, true, typed);
      return;
    }
    int length = XLookupString(&key, text, sizeof text, &keysym, nullptr);
    int virtual_key = VirtualKeyOfKeysym(XLookupKeysym(&key, 0));
    if (!virtual_key) virtual_key = VirtualKeyOfKeysym(keysym);
    if (!virtual_key) return;
    bool down = key.type == KeyPress;
    TranslateKey(virtual_key, down, down ? Latin1ToUtf16(text, length) : std::u16string());
  }

  void TranslateFocusOut() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (!WindowOf(focus)) TranslateFocusLost();
  }

  void TranslateExpose(const XExposeEvent& expose) {
    HWND hwnd = WindowOf(expose.window);
    auto record = hwnd ? FindWindow(hwnd) : nullptr;
    if (!record || !record->frame) return;
    RECT area{expose.x, expose.y, expose.x + expose.width, expose.y + expose.height};
    if (record->frame->layered)
      Present(*record, area);
    else
      InvalidateRect(hwnd, &area, FALSE);
  }

  // Without a window manager only we move windows; with one, its moves and sizes are taken.
  void TranslateConfigure(const XConfigureEvent& configure) {
    HWND hwnd = WindowOf(configure.window);
    auto record = hwnd ? FindWindow(hwnd) : nullptr;
    if (!record || !record->frame || configure.send_event == False) return;
    RECT rect{configure.x, configure.y, configure.x + configure.width,
              configure.y + configure.height};
    if (std::memcmp(&rect, &record->frame->rect, sizeof rect) != 0) SetFrameRect(hwnd, rect);
  }

  void OpenInputMethod() {
    XSetLocaleModifiers("");
    xim_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    if (!xim_) return;
    XIMStyles* styles = nullptr;
    if (XGetIMValues(xim_, XNQueryInputStyle, &styles, nullptr) != nullptr || !styles) {
      XCloseIM(xim_);
      xim_ = nullptr;
      return;
    }
    constexpr XIMStyle kOverTheSpot = XIMPreeditPosition | XIMStatusNothing;
    constexpr XIMStyle kRoot = XIMPreeditNothing | XIMStatusNothing;
    for (unsigned short i = 0; i < styles->count_styles; ++i) {
      XIMStyle style = styles->supported_styles[i];
      if (style == kOverTheSpot) xim_style_ = style;
      if (style == kRoot && xim_style_ == 0) xim_style_ = style;
    }
    XFree(styles);
    if (xim_style_ == 0) {
      XCloseIM(xim_);
      xim_ = nullptr;
    }
  }

  XIC InputContextOf(Window native) const {
    auto it = input_contexts_.find(native);
    return it == input_contexts_.end() ? nullptr : it->second;
  }

  // The window that owns our CLIPBOARD selection and receives pasted text.
  Window ClipboardWindow() {
    if (!clipboard_window_) {
      XSetWindowAttributes attributes{};
      clipboard_window_ = XCreateWindow(display_, root_, -10, -10, 1, 1, 0, CopyFromParent,
                                        InputOnly, CopyFromParent, 0, &attributes);
    }
    return clipboard_window_;
  }

  void AnswerSelectionRequest(const XSelectionRequestEvent& request) {
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.display = display_;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    // Old clients leave the property None: they mean the target.
    Atom property = request.property == None ? request.target : request.property;
    answer.property = None;
    std::u16string text;
    if (request.selection == clipboard_ && OwnClipboardText(&text)) {
      if (request.target == targets_) {
        Atom offered[] = {targets_, utf8_string_};
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), 2);
        answer.property = property;
      } else if (request.target == utf8_string_) {
        std::string utf8;
        common::Utf16ToUtf8(text.data(), text.size(), common::LoneSurrogate::kReplace, &utf8);
        XChangeProperty(display_, request.requestor, property, utf8_string_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()),
                        static_cast<int>(utf8.size()));
        answer.property = property;
      }
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
    XFlush(display_);
  }

  // Waits a bounded time for the owner's answer; other events stay queued for the next poll.
  bool WaitForSelectionNotify(Window requestor, XEvent* answer) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardAnswerMs);
    for (;;) {
      if (Lost()) return false;
      if (XCheckIfEvent(display_, answer, &IsSelectionNotifyFor,
                        reinterpret_cast<XPointer>(&requestor)))
        return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left));
      XEventsQueued(display_, QueuedAfterReading);
    }
  }

  bool TakePastedText(Window requestor, std::u16string* text) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool taken = false;
    if (XGetWindowProperty(display_, requestor, paste_property_, 0, kMaxClipboardWords, True,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        format == 8 && type != incr_ && after == 0) {
      if (type == utf8_string_) {
        *text = Utf8ToUtf16(reinterpret_cast<const char*>(data), count);
        taken = true;
      } else if (type == XA_STRING) {
        *text = Latin1ToUtf16(reinterpret_cast<const char*>(data), static_cast<int>(count));
        taken = true;
      }
    }
    if (data) XFree(data);
    XDeleteProperty(display_, requestor, paste_property_);
    return taken;
  }

  Display* display_;
  int screen_ = 0;
  Window root_ = 0;
  bool have_argb_ = false;
  XVisualInfo argb_visual_{};
  Colormap argb_colormap_ = 0;
  bool have_xtest_ = false;
  Atom wm_protocols_ = 0;
  Atom wm_delete_ = 0;
  Atom motif_hints_ = 0;
  Atom net_wm_name_ = 0;
  Atom utf8_string_ = 0;
  Atom clipboard_ = 0;
  Atom targets_ = 0;
  Atom paste_property_ = 0;
  Atom incr_ = 0;
  Atom net_workarea_ = 0;
  bool window_manager_ = false;
  Atom compositor_selection_ = 0;
  // Whether a compositor ran when the last window was made.
  bool composited_ = false;
  bool have_shape_ = false;
  // Per layered window without a compositor: the shown runs of each row, and the width they are of.
  std::unordered_map<Window, std::vector<PixelRuns>> alpha_shapes_;
  std::unordered_map<Window, int> alpha_shape_widths_;
  XIM xim_ = nullptr;
  XIMStyle xim_style_ = 0;
  std::unordered_map<Window, XIC> input_contexts_;
  Window clipboard_window_ = 0;
  Cursor cursors_[3] = {0, 0, 0};
  std::unordered_map<Window, HWND> windows_;
  std::unordered_map<Window, int> depths_;
  std::unordered_map<Window, GC> gcs_;
};

// Why root's connection to the display `name` may have failed where root's settings hold no X
// authority of the file it was started with; empty where they hold it, or none was named.
std::string WhyRootsConnectionFailed(const char* name) {
  const std::string unread = platform::CurrentRootsSettings().authority_not_read;
  if (unread.empty()) return "";
  return std::string("root's connection to the display ") + name +
         " failed, carrying no X authority: " + unread;
}

}  // namespace

std::unique_ptr<WindowBackend> MakeX11Backend(std::string* refusal) {
  // Root's process reaches the display with settings of root's own alone: the X authority, the
  // compose files and the cursor theme are then root's (or the system's).
  using State = platform::RootsSettings::State;
  const State settings = platform::CurrentRootsSettings().state;
  if (settings == State::kLeftUsers) {
    *refusal =
        "root runs with another user's settings, which it could not leave while other threads ran";
    return nullptr;
  }
  const bool roots = settings != State::kNotRoot;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    // Root's settings keep a display name only where Xlib reads it as it stands.
    const std::string given = platform::StartedEnvironmentValue("DISPLAY");
    if (settings == State::kTaken && !given.empty())
      *refusal = "the display name " + given + " is not valid";
    return nullptr;
  }
  // Read once, as Xlib reads it; a name read otherwise is none.
  if (!platform::ParseDisplayName(name)) {
    *refusal = std::string("the display name ") + name + " is not valid";
    return nullptr;
  }
  // Root's process connects only to the server looked up for a display of this machine, through
  // a way that reaches it alone, and takes the connection only where that server answered it:
  // each of its sockets and its port may be another user's to answer on. A display over the
  // network to another machine is opened as named.
  platform::DisplayOwner owner;
  if (roots) {
    owner = platform::FindDisplayOwner(name);
    if (!owner.uid && !owner.remote) {
      if (owner.refused) *refusal = owner.why;
      return nullptr;
    }
  }
  const bool judged = owner.uid.has_value();
  Display* display = XOpenDisplay(judged ? owner.name.c_str() : name);
  if (!display) {
    if (roots) *refusal = WhyRootsConnectionFailed(name);
    return nullptr;
  }
  if (judged && !platform::ReachesDisplayServer(ConnectionNumber(display), owner)) {
    XCloseDisplay(display);
    *refusal = std::string("the display ") + name + " answered from another X server than " +
               platform::DescribeOwner(*owner.uid) + "'s, which was looked up";
    return nullptr;
  }
  // The display's resources are its owner's settings: libX11 would read them, and where the
  // display carries none, ~/.Xdefaults, with every file they #include, as soon as a cursor or the
  // input method asks for one. Root's process takes an empty database in their place.
  if (roots) XrmSetDatabase(display, XrmGetStringDatabase(""));
  return std::make_unique<X11Backend>(display);
}

}  // namespace internal

namespace test {

std::size_t WindowSystemErrors() { return internal::g_x_errors.load(); }

}  // namespace test
}  // namespace winshim
