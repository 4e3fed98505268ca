// The test API that drives windows as a user would: input goes to the backend in use (headless,
// or the X server), then through the same translation as real input.
#include <cairo.h>

#include <cstdint>
#include <string>

#include "common/output_file.h"
#include "window_system.h"
#include "winshim/test.h"

namespace winshim {
namespace test {

// The headless backend translates the move inside the inject call, and its Sync is empty; the
// shared Sync call covers backends that need one.
void MouseMove(POINT screen) {
  internal::Backend().InjectPointer(screen);
  internal::Backend().Sync();
}

// The enum value is passed on as the button number, where TranslateButton takes 1 as left and 3 as
// right. The headless backend presses where the last MouseMove left the pointer, so move first.
void MouseDown(MouseButton button) {
  internal::Backend().InjectButton(static_cast<int>(button), true);
  internal::Backend().Sync();
}

void MouseUp(MouseButton button) {
  internal::Backend().InjectButton(static_cast<int>(button), false);
  internal::Backend().Sync();
}

// Only the sign of delta counts: 120 and 360 both become one press of button 4. The press makes
// the wheel message, and TranslateButton ignores the release.
void Wheel(int delta) {
  int button = delta > 0 ? 4 : 5;
  internal::Backend().InjectButton(button, true);
  internal::Backend().InjectButton(button, false);
  internal::Backend().Sync();
}

void Key(int virtual_key, const std::u16string& text) {
  KeyDown(virtual_key, text);
  KeyUp(virtual_key);
}

// With empty text, TranslateKey falls back to DefaultKeyText, so 'A' without Shift or Ctrl gives
// "a".
void KeyDown(int virtual_key, const std::u16string& text) {
  internal::Backend().InjectKey(virtual_key, true, text);
  internal::Backend().Sync();
}

void KeyUp(int virtual_key) {
  internal::Backend().InjectKey(virtual_key, false, std::u16string());
  internal::Backend().Sync();
}

void FocusWindow(HWND hwnd) {
  SetFocus(hwnd);
  internal::Backend().Sync();
}

// Runs until the queue is empty, so messages that handlers post along the way are dispatched too.
void PumpUntilIdle() {
  internal::Backend().Sync();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Zero stands for no frame, a point outside the picture or a point cut away by the shape, as well
// as for a pixel whose value is 0.
std::uint32_t WindowPixel(HWND hwnd, int x, int y) {
  auto window = internal::FindWindow(hwnd);
  if (!window || !window->frame) return 0;
  cairo_surface_t* front = window->frame->front.get();
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(front);
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(front) ||
      y >= cairo_image_surface_get_height(front))
    return 0;
  const auto& shape = window->frame->shape;
  if (shape && !cairo_region_contains_point(shape.get(), x, y)) return 0;
  // The stride is in bytes, so the row is found on a byte pointer and only then indexed in 32-bit
  // pixels: with stride 400, y = 2 starts at byte 800.
  const unsigned char* row =
      cairo_image_surface_get_data(front) + y * cairo_image_surface_get_stride(front);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

bool WriteWindowPng(HWND hwnd, const std::string& path, std::string* why) {
  auto window = internal::FindWindow(hwnd);
  if (!window || !window->frame) {
    *why = "the window has no picture";
    return false;
  }
  cairo_surface_flush(window->frame->front.get());
  // Cairo calls this once for each chunk of output; it captures nothing, so that it converts to a
  // plain function pointer, and gets the string through closure.
  const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  // The picture is encoded in memory first, so a failed encoding returns before the output path is
  // touched.
  std::string png;
  const cairo_status_t status =
      cairo_surface_write_to_png_stream(window->frame->front.get(), append, &png);
  if (status != CAIRO_STATUS_SUCCESS) {
    *why = cairo_status_to_string(status);
    return false;
  }
  return common::WriteOutputFile(path, png, why);
}

POINT CompositionPoint(HWND hwnd) {
  auto window = internal::FindWindow(hwnd);
  return window && window->frame ? window->frame->composition : POINT{0, 0};
}

std::uintptr_t NativeWindow(HWND hwnd) {
  auto window = internal::FindWindow(hwnd);
  return window && window->frame ? window->frame->native : 0;
}

}  // namespace test
}  // namespace winshim
