// Draws a small skinned scene (colour fill, nine-grid frame, tiled strip, faded picture, text in
// the skin's Chinese and Latin faces) off-screen and compares it with a reference PNG made once
// and committed, allowing for antialiasing differences at glyph edges.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "testing/dib_canvas.h"
#include "testing/image_fixtures.h"
#include "testing/zip_tree.h"
#include "ui/render/render_helpers.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/image_info.h"
#include "ui/resources/unzip.h"

namespace ui {
namespace {

// The encoded bytes are put into a string because that is the form in which the zip tree is given
// its file contents.
std::string Png(int width, int height, const ov_testing::PixelFunction& pixel) {
  std::vector<uint8_t> bytes = ov_testing::EncodePng(width, height, pixel);
  return std::string(bytes.begin(), bytes.end());
}

// A frame with a dark 2-pixel border, rounded translucent corners and a light inside.
uint32_t FramePixel(int x, int y) {
  // Distances to the nearer side make the picture symmetrical, so one corner test serves all four
  // corners.
  int dx = std::min(x, 29 - x);
  int dy = std::min(y, 29 - y);
  // Pixel (0, 0) gives 16 + 16 = 32 and is cut away, while (1, 1) gives 9 + 9 = 18, which is not
  // above 18, and stays part of the border.
  if (dx < 4 && dy < 4 && (4 - dx) * (4 - dx) + (4 - dy) * (4 - dy) > 18) return 0x00000000;
  if (dx < 2 || dy < 2) return 0xFF2D5B8C;
  return 0xE0FFFFFF;
}

uint32_t StripPixel(int x, int) {
  // The shift binds tighter than the OR, so the ramp lands in the green byte. It runs from 0x20 at
  // column 0 to 0xD4 at column 9 and never spills into red.
  return 0xFF000000u | static_cast<uint32_t>(0x20 + x * 0x14) << 8;
}

uint32_t DotPixel(int x, int y) {
  // 11.5 is the exact centre of a 24-pixel picture. The edge is hard, with no half-covered pixels.
  double d = std::hypot(x - 11.5, y - 11.5);
  return d < 11 ? 0xFFE04030 : 0x00000000;
}

// The skin archive must be set before this runs, since the three pictures are looked up by their
// paths in it.
void DrawScene(HDC dc) {
  GlobalRegistry::SetTextColorValue(u"bk_wnd_lightcolor", u"#FFF0F4F8");
  GlobalRegistry::SetTextColorValue(u"darkcolor", u"#FF202830");
  GlobalRegistry::SetTextColorValue(u"lightcolor", u"#FF5080B0");
  // The order of these calls fixes the ids 0, 1 and 2 that the text calls below pass. Adding a
  // font in between would change the faces in the picture.
  GlobalRegistry::AddFont(16, u"微软雅黑", true, false, false);
  GlobalRegistry::AddFont(12, u"MS Shell Dlg", false, false, false);
  GlobalRegistry::AddFont(12, u"新宋体", false, true, false);

  const RECT all{0, 0, 240, 140};
  RenderHelpers::FillColorByName(dc, all, u"bk_wnd_lightcolor", 255);
  // The assertion inside returns from this lambda alone: a missing picture fails the test, but the
  // rest of the scene is still drawn.
  auto draw = [&](const char16_t* path, const RECT& dest, const RECT& source, const RECT& corner,
                  uint8_t fade, bool xtiled) {
    std::shared_ptr<ImageInfo> image = GlobalRegistry::GetImage(path);
    ASSERT_NE(image, nullptr);
    RenderHelpers::DrawImage(dc, all, image->frames()[0], dest, source, corner, fade, xtiled,
                             false);
  };
  draw(u"res/frame.png", RECT{8, 8, 232, 132}, RECT{0, 0, 30, 30}, RECT{10, 10, 10, 10}, 255,
       false);
  // The strip is 10 wide and the destination 200, so it repeats 20 times.
  draw(u"res/strip.png", RECT{20, 104, 220, 110}, RECT{0, 0, 10, 6}, RECT{0, 0, 0, 0}, 255, true);
  // Source and destination are both 24 x 24, so the dot is faded to about half without being
  // scaled.
  draw(u"res/dot.png", RECT{196, 18, 220, 42}, RECT{0, 0, 24, 24}, RECT{0, 0, 0, 0}, 128, false);

  uint32_t dark = GlobalRegistry::GetTextColor(u"darkcolor");
  RenderHelpers::DrawText(dc, RECT{20, 16, 220, 44}, u"安装程序 Setup", dark, 0,
                          kTextCenter | kTextVerticalCenter | kTextSingleLine, 255, false);
  RenderHelpers::DrawText(dc, RECT{20, 50, 220, 68}, u"Install to: /opt/orvale", dark, 1,
                          kTextSingleLine, 255, false);
  // The box is 110 wide and too narrow for this text, which brings the ellipsis into the picture.
  RenderHelpers::DrawText(dc, RECT{20, 70, 130, 88}, u"A path far too long for its box", dark, 1,
                          kTextSingleLine | kTextEndEllipsis, 255, false);
  RenderHelpers::DrawText(dc, RECT{130, 70, 220, 100}, u"用户协议",
                          GlobalRegistry::GetTextColor(u"lightcolor"), 2, kTextRight | kTextBottom,
                          200, false);
}

TEST(RenderReferenceTest, SceneMatchesTheReferencePicture) {
  ov_testing::ZipTree tree;
  tree.Add("res/frame.png", Png(30, 30, FramePixel));
  tree.Add("res/strip.png", Png(10, 6, StripPixel));
  tree.Add("res/dot.png", Png(24, 24, DotPixel));
  std::string zip = tree.Pack();
  std::unique_ptr<ArchiveHandle> archive = OpenArchiveFromMemory(zip.data(), zip.size(), "");
  ASSERT_NE(archive, nullptr);
  // The registry is given a plain pointer and the test keeps ownership, so the archive has to stay
  // alive while the scene is drawn.
  GlobalRegistry::SetSkinArchive(archive.get());

  ov_testing::DibCanvas canvas(240, 140);
  DrawScene(canvas.dc());
  // Clears the global state before the checks below, which can leave the test early. The archive
  // pointer would otherwise outlive the archive.
  GlobalRegistry::SetSkinArchive(nullptr);
  GlobalRegistry::ResetTablesForTesting();

  // Making the reference (once, reviewed by eye, then committed): set the variable to its path.
  if (const char* out = std::getenv("OV_WRITE_RENDER_REFERENCE")) {
    // Skipping ends the test here, so a picture just written is not compared with itself.
    ASSERT_TRUE(winshim::test::WriteBitmapPng(canvas.bitmap(), out));
    GTEST_SKIP() << "reference written to " << out;
  }

  const char* source_dir = std::getenv("OV_TEST_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr) << "run through ctest, which names the source folder";
  const std::string reference_path =
      std::string(source_dir) + "/ui/tests/data/render_reference.png";
  cairo_surface_t* reference = cairo_image_surface_create_from_png(reference_path.c_str());
  // On failure cairo returns a surface in an error state, not a null pointer, so the status is
  // what tells whether the file was read.
  ASSERT_EQ(cairo_surface_status(reference), CAIRO_STATUS_SUCCESS) << reference_path;
  // The loop below indexes the reference by the canvas's size, so a smaller reference would be
  // read past its end.
  ASSERT_EQ(cairo_image_surface_get_width(reference), canvas.width());
  ASSERT_EQ(cairo_image_surface_get_height(reference), canvas.height());
  const unsigned char* data = cairo_image_surface_get_data(reference);
  int stride = cairo_image_surface_get_stride(reference);

  // Shapes and fills must match to the unit; glyph edges may move a little between pango and
  // FreeType versions, so a few pixels may differ more.
  int differing = 0;
  long total_difference = 0;
  for (int y = 0; y < canvas.height(); ++y) {
    // Cairo may pad its rows, so a row is found through the stride and not through the width.
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < canvas.width(); ++x) {
      uint32_t a = canvas.Pixel(x, y);
      uint32_t b = row[x];
      // The largest difference among the four channels stands for the pixel: differences of 0, 2,
      // 10 and 0 count as 10, which is over the limit of 8.
      int worst = 0;
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                         static_cast<int>((b >> shift) & 0xFF)));
      total_difference += worst;
      if (worst > 8) ++differing;
    }
  }
  cairo_surface_destroy(reference);
  const int pixels = canvas.width() * canvas.height();
  // The scene has 240 * 140 = 33600 pixels, so at most 168 may differ by more than 8, and the mean
  // difference may be at most 1. The second limit catches a slight shift over the whole picture
  // that the first would miss.
  bool matches = differing <= pixels / 200 && total_difference <= pixels;
  if (!matches) {
    // Saves what was drawn so that it can be compared by eye, in the current folder if TMPDIR is
    // not set.
    const char* temp = std::getenv("TMPDIR");
    std::string actual = std::string(temp != nullptr ? temp : ".") + "/render_actual.png";
    winshim::test::WriteBitmapPng(canvas.bitmap(), actual);
    ADD_FAILURE() << differing << " pixels differ by more than 8, mean difference "
                  << static_cast<double>(total_difference) / pixels << "; this run's picture is "
                  << actual;
  }
}

}  // namespace
}  // namespace ui
