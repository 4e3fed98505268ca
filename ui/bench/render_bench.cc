// Frames per second of one skinned frame drawn through the UI library's render helpers (the GDI
// and GDI+ stand-in underneath), beside the same picture drawn with bare cairo and pango calls:
// a 1000 x 700 nine-grid frame, five tiled strips and a wrapped text block. Prints its rows for
// scripts/bench.sh.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/report.h"
#include "ui/render/render_helpers.h"
#include "ui/resources/global_registry.h"
#include "winshim/gdi_surface.h"
#include "winshim/windows.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1000;
constexpr int kHeight = 700;
constexpr int kStrips = 5;
// The same words as kTextUtf8. Change both together, or the two sides no longer draw the same
// text.
const char16_t kText[] =
    u"安装程序将把应用安装到下面的文件夹。Setup installs the application into the folder below; "
    u"choose another folder to install it elsewhere. 请阅读用户协议和隐私政策。 The agreement "
    u"and the privacy policy apply to every meeting you join or host.";
const char kTextUtf8[] =
    "安装程序将把应用安装到下面的文件夹。Setup installs the application into the folder below; "
    "choose another folder to install it elsewhere. 请阅读用户协议和隐私政策。 The agreement "
    "and the privacy policy apply to every meeting you join or host.";

// Fills the picture with `inside` and a 3-pixel `border`. The index y * width + x works because
// cairo's ARGB32 rows are width * 4 bytes with no padding. A picture 6 pixels high is border
// throughout, as each row lies within 3 of an edge. The caller owns the surface.
cairo_surface_t* MakePicture(int width, int height, uint32_t inside, uint32_t border) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[y * width + x] =
          (x < 3 || y < 3 || x >= width - 3 || y >= height - 3) ? border : inside;
  // cairo has to be told of pixels written directly into its memory, or it may go on using what it
  // cached.
  cairo_surface_mark_dirty(surface);
  return surface;
}

// The bare cairo side reads the surfaces, the UI library side the bitmaps. The bitmaps stay null
// until main fills them from these surfaces, which has to happen before the first frame.
struct Scene {
  cairo_surface_t* frame = MakePicture(30, 30, 0xF0F8F8F8, 0xFF2D5B8C);
  cairo_surface_t* strip = MakePicture(10, 6, 0xFF30A050, 0xFF208040);
  HBITMAP frame_bitmap = nullptr;
  HBITMAP strip_bitmap = nullptr;
};

// ---- The UI library: what a window's paint does for this frame -----------------------------
void DrawWithHelpers(HDC dc, const Scene& scene, bool pictures, bool text) {
  const RECT all{0, 0, kWidth, kHeight};
  ui::RenderHelpers::FillColor(dc, all, 0xFFF0F4F8, 255);
  if (pictures) {
    // The margins of 10 have to match c in DrawWithCairo, so that both sides cut the 30 x 30
    // picture into the same nine parts.
    ui::RenderHelpers::DrawImage(dc, all, scene.frame_bitmap, RECT{0, 0, kWidth, kHeight},
                                 RECT{0, 0, 30, 30}, RECT{10, 10, 10, 10}, 255, false, false);
    for (int i = 0; i < kStrips; ++i) {
      // Tops of 480, 510, 540, 570 and 600, all below the text box, which ends at 440.
      // DrawWithCairo repeats these numbers.
      int top = 480 + i * 30;
      ui::RenderHelpers::DrawImage(dc, all, scene.strip_bitmap, RECT{20, top, kWidth - 20, top + 6},
                                   RECT{0, 0, 10, 6}, RECT{0, 0, 0, 0}, 255, true, false);
    }
  }
  if (text)
    ui::RenderHelpers::DrawText(dc, RECT{40, 40, kWidth - 40, 440}, kText, 0xFF202830, 0, 0, 255,
                                false);
}

// ---- Bare cairo: the same picture, written directly -----------------------------------------
void Part(cairo_t* cr, cairo_surface_t* picture, double x, double y, double w, double h, int sx,
          int sy, int sw, int sh) {
  // An empty part would divide by zero or give a scale of 0, and an error in a cairo context stays
  // there and stops later drawing.
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  // A surface of its own for the part makes the padding below start at the part's edge. With the
  // whole picture as the source, the filter would blend in pixels of the neighbouring parts when
  // it stretches.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(picture, sx, sy, sw, sh);
  cairo_save(cr);
  // The clip is set before the translate and the scale, so it is in target pixels, and it holds
  // cairo_paint to this part. The centre grows from 10 x 10 to 980 x 680, a scale of 98 by 68.
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / sw, h / sh);
  cairo_set_source_surface(cr, part, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(part);
}

void DrawWithCairo(cairo_t* cr, PangoLayout* layout, const Scene& scene, bool pictures, bool text) {
  cairo_set_source_rgb(cr, 0xF0 / 255.0, 0xF4 / 255.0, 0xF8 / 255.0);
  cairo_paint(cr);
  if (pictures) {
    const int c = 10, s = 30, mid = s - 2 * c;
    const double w = kWidth, h = kHeight;
    // The parts meet without overlapping: 10 + 980 + 10 across and 10 + 680 + 10 down. Corners
    // keep their size, edges stretch along one axis and the centre along both.
    Part(cr, scene.frame, c, c, w - 2 * c, h - 2 * c, c, c, mid, mid);
    Part(cr, scene.frame, 0, 0, c, c, 0, 0, c, c);
    Part(cr, scene.frame, c, 0, w - 2 * c, c, c, 0, mid, c);
    Part(cr, scene.frame, w - c, 0, c, c, s - c, 0, c, c);
    Part(cr, scene.frame, 0, c, c, h - 2 * c, 0, c, c, mid);
    Part(cr, scene.frame, w - c, c, c, h - 2 * c, s - c, c, c, mid);
    Part(cr, scene.frame, 0, h - c, c, c, 0, s - c, c, c);
    Part(cr, scene.frame, c, h - c, w - 2 * c, c, c, s - c, mid, c);
    Part(cr, scene.frame, w - c, h - c, c, c, s - c, s - c, c, c);
    for (int i = 0; i < kStrips; ++i) {
      cairo_save(cr);
      // The offset puts the pattern's origin at the strip's top left corner, so 96 whole copies of
      // the 10-pixel picture fill its 960 pixels.
      cairo_set_source_surface(cr, scene.strip, 20, 480 + i * 30);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
      cairo_rectangle(cr, 20, 480 + i * 30, kWidth - 40, 6);
      cairo_fill(cr);
      cairo_restore(cr);
    }
  }
  if (!text) return;
  cairo_set_source_rgba(cr, 0x20 / 255.0, 0x28 / 255.0, 0x30 / 255.0, 254 / 255.0);
  cairo_move_to(cr, 40, 40);
  pango_cairo_show_layout(cr, layout);
}

// Divides by the time that really passed, so the overshoot of the last frame does not raise the
// rate: with 3 seconds asked and 0.07 s a frame, 43 frames take 3.01 s and give 14.3. The test
// comes after the draw, so one frame is counted even when `seconds` is 0.
template <typename Draw>
double FramesPerSecond(Draw draw, double seconds) {
  for (int i = 0; i < 3; ++i) draw();  // warm caches (glyphs, fonts)
  long frames = 0;
  const auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    draw();
    ++frames;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < seconds);
  return frames / elapsed.count();
}

}  // namespace

// A DIB section holding a copy of the picture, as the image cache hands pictures to controls.
HBITMAP ToBitmap(cairo_surface_t* picture) {
  int width = cairo_image_surface_get_width(picture);
  int height = cairo_image_surface_get_height(picture);
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, the row order of cairo's surfaces. As 32-bit
  // rows have no padding on either side, one memcpy can move the whole picture.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::memcpy(bits, cairo_image_surface_get_data(picture), static_cast<size_t>(width) * height * 4);
  cairo_surface_mark_dirty(winshim::BitmapSurface(bitmap));
  return bitmap;
}

int main(int argc, char** argv) {
  // atof gives 0 for text that is not a number, which leaves one counted frame per figure.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  Scene scene;
  scene.frame_bitmap = ToBitmap(scene.frame);
  scene.strip_bitmap = ToBitmap(scene.strip);
  ui::GlobalRegistry::AddFont(14, u"微软雅黑", false, false, false);

  // Ours: a window's double buffer.
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP buffer = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, buffer);

  // Reference: one cairo context and one pango layout made once, as a hand-written painter would.
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(target);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei");
  // An absolute size is in device units, here pixels, so the screen resolution does not change it.
  pango_font_description_set_absolute_size(font, 14 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // 920 pixels, the width of the text rectangle in DrawWithHelpers (40 to 960), so both sides wrap
  // within the same width.
  pango_layout_set_width(layout, (kWidth - 80) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  // The layout is not changed after this, so pango shapes and wraps the text once, in the warm-up
  // frames, and the timed frames only draw it.
  pango_layout_set_text(layout, kTextUtf8, -1);

  constexpr char kBench[] = "ui_render_bench";
  char timing[96];
  std::snprintf(timing, sizeof(timing), "%g s per figure, after three frames that warm the caches",
                seconds);
  ov_bench::PrintNote(kBench, timing);
  struct Row {
    const char* label;
    bool pictures, text;
    const char* goal;  // the whole frame is held to it; its parts show where the time goes
  } rows[] = {{"1000x700 nine-grid and 5 tiled strips", true, false, ""},
              {"text block (about 240 characters, wrapped)", false, true, ""},
              {"the whole frame", true, true, "ratio <= 1.3"}};
  // Both sides get the same switches, so each ratio compares the same picture. Three rows of two
  // figures take a little over 18 seconds at the default 3.
  for (const Row& row : rows) {
    double ours =
        FramesPerSecond([&] { DrawWithHelpers(dc, scene, row.pictures, row.text); }, seconds);
    double reference =
        FramesPerSecond([&] { DrawWithCairo(cr, layout, scene, row.pictures, row.text); }, seconds);
    // The ratio is how much longer a frame takes through the UI library.
    ov_bench::PrintRow(kBench, {std::string(row.label) + " (frames per second; ratio of times)",
                                ov_bench::Unit::kRate, ours, "bare cairo and pango", reference,
                                ov_bench::RatioOfTimes(ours, reference), row.goal});
  }

  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  // The buffer has to leave the DC before it is deleted: GDI does not delete a bitmap that is
  // still selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(buffer);
  return 0;
}
