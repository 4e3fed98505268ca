// Skin pictures: arbitrary bytes decoded as the image cache decodes them (signature sniffing, the
// GIF block scanner, gdk-pixbuf under size and frame bounds), then every frame drawn once.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ui/render/render_helpers.h"
#include "ui/resources/image_info.h"
#include "winshim/gdiplus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(data, size));
  std::unique_ptr<ui::ImageInfo> info = ui::ImageInfo::FromBitmap(bitmap.get(), u"");
  if (!info) return 0;
  BITMAPINFO target_info{};
  target_info.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, -64, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP target = CreateDIBSection(nullptr, &target_info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, target);
  const RECT all{0, 0, 64, 64};
  const RECT source{0, 0, info->width(), info->height()};
  for (HBITMAP frame : info->frames())
    ui::RenderHelpers::DrawImage(dc, all, frame, all, source, RECT{2, 2, 2, 2}, 200, true, true);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(target);
  return 0;
}
