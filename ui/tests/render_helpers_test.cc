/*
 * Checks the drawing helpers by painting into small off-screen canvases and reading single pixels
 * back. Source pictures are generated so that a pixel's colour tells which part of the picture it
 * came from, which shows stretching, tiling and clipping apart. A canvas pixel that still reads 0
 * was not drawn on, and many checks rest on that. Fonts and named colours live in global tables
 * that are emptied after each test, so the first font a test adds has id 0.
 */
#include "ui/render/render_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/dib_canvas.h"
#include "ui/render/clip_scope.h"
#include "ui/resources/global_registry.h"
#include "winshim/gdiplus.h"

namespace ui {
namespace {

using Canvas = ov_testing::DibCanvas;

// The nine colours are all opaque and all different, so one probe is enough to name the ninth of
// the picture it came from.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kYellow = 0xFFFFFF00;
constexpr uint32_t kTopEdge = 0xFF800000;
constexpr uint32_t kLeftEdge = 0xFF008000;
constexpr uint32_t kRightEdge = 0xFF000080;
constexpr uint32_t kBottomEdge = 0xFF808000;
constexpr uint32_t kMiddle = 0xFFFFFFFF;

// 30 x 30 with 10-pixel borders: four coloured corners, four coloured edges, a white middle.
uint32_t NineGridPixel(int x, int y) {
  int column = x < 10 ? 0 : x < 20 ? 1 : 2;
  int row = y < 10 ? 0 : y < 20 ? 1 : 2;
  const uint32_t colours[3][3] = {
      {kRed, kTopEdge, kGreen}, {kLeftEdge, kMiddle, kRightEdge}, {kBlue, kBottomEdge, kYellow}};
  return colours[row][column];
}

// Column k of the picture is 0xFF000000 + k * 0x10 blue, so a pixel tells which column fed it.
uint32_t ColumnPixel(int x, int) { return 0xFF000000u + static_cast<uint32_t>(x) * 0x10; }
// The row number goes into the green byte, so row 9 gives 0xFF009000.
uint32_t RowPixel(int, int y) { return 0xFF000000u + static_cast<uint32_t>(y) * 0x1000; }

// With no corners the whole source is the middle, so the tiling tests see plain repeats.
const RECT kNoCorner{0, 0, 0, 0};

class RenderHelpersTest : public ::testing::Test {
 protected:
  void TearDown() override { GlobalRegistry::ResetTablesForTesting(); }
};

TEST_F(RenderHelpersTest, NineGridKeepsCornersAndStretchesTheRest) {
  Canvas picture(30, 30);
  picture.Paint(NineGridPixel);
  Canvas canvas(100, 50);
  const RECT dest{0, 0, 100, 50};
  RenderHelpers::DrawImage(canvas.dc(), dest, picture.bitmap(), dest, RECT{0, 0, 30, 30},
                           RECT{10, 10, 10, 10}, 255, false, false);
  // In a 100 x 50 destination the 10-pixel corners keep their size, and the middle spans x 10 to
  // 89 and y 10 to 39. The probes sit on both sides of those borders, where an error of one pixel
  // would show.
  struct Probe {
    int x, y;
    uint32_t expected;
  } probes[] = {
      {0, 0, kRed},         {9, 9, kRed},          {90, 0, kGreen},    {99, 9, kGreen},
      {0, 40, kBlue},       {9, 49, kBlue},        {90, 40, kYellow},  {99, 49, kYellow},
      {10, 0, kTopEdge},    {89, 9, kTopEdge},     {0, 10, kLeftEdge}, {9, 39, kLeftEdge},
      {99, 25, kRightEdge}, {50, 45, kBottomEdge}, {10, 10, kMiddle},  {89, 39, kMiddle},
  };
  for (const Probe& p : probes) EXPECT_EQ(canvas.Pixel(p.x, p.y), p.expected) << p.x << "," << p.y;
}

TEST_F(RenderHelpersTest, XTilesRepeatFromTheFirstSourceColumn) {
  Canvas picture(10, 4);
  picture.Paint(ColumnPixel);
  Canvas canvas(40, 8);
  // The width of 25 holds two whole 10-pixel tiles and half of a third. The paint rectangle is 40
  // wide, so it is the destination that must stop the drawing at column 25.
  const RECT dest{0, 0, 25, 8};
  RenderHelpers::DrawImage(canvas.dc(), RECT{0, 0, 40, 8}, picture.bitmap(), dest,
                           RECT{0, 0, 10, 4}, kNoCorner, 255, true, false);
  // Row 7 lies below the 4 source rows, so a hit there shows that the picture is stretched in
  // height while it repeats in width.
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(canvas.Pixel(k, 7), ColumnPixel(k, 0)) << k;
    EXPECT_EQ(canvas.Pixel(10 + k, 0), ColumnPixel(k, 0)) << k;
  }
  for (int k = 0; k < 5; ++k) EXPECT_EQ(canvas.Pixel(20 + k, 3), ColumnPixel(k, 0)) << k;
  EXPECT_EQ(canvas.Pixel(25, 3), 0u);
}

TEST_F(RenderHelpersTest, YTilesAndGridTiles) {
  Canvas picture(4, 10);
  picture.Paint(RowPixel);
  Canvas rows(8, 30);
  RenderHelpers::DrawImage(rows.dc(), RECT{0, 0, 8, 30}, picture.bitmap(), RECT{0, 0, 8, 25},
                           RECT{0, 0, 4, 10}, kNoCorner, 255, false, true);
  // Two tiles fill rows 0 to 19, and rows 20 to 24 must show source rows 0 to 4. A tile squeezed
  // to fit would show other rows.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(rows.Pixel(7, 20 + k), RowPixel(0, k)) << k;
  EXPECT_EQ(rows.Pixel(0, 25), 0u);

  Canvas cells(4, 4);
  // Each of the 16 cells gets its own colour, x in the high digit and y in the low one, so a
  // mix-up of the axes is noticed.
  cells.Paint([](int x, int y) { return 0xFF000000u + static_cast<uint32_t>(x * 0x10 + y); });
  Canvas grid(12, 12);
  RenderHelpers::DrawImage(grid.dc(), RECT{0, 0, 12, 12}, cells.bitmap(), RECT{0, 0, 10, 10},
                           RECT{0, 0, 4, 4}, kNoCorner, 255, true, true);
  EXPECT_EQ(grid.Pixel(9, 9), cells.Pixel(1, 1));  // tile (2, 2) cut to 2 x 2, unstretched
  // Column 5 is column 1 of the second tile, while row 2 is still in the first.
  EXPECT_EQ(grid.Pixel(5, 2), cells.Pixel(1, 2));
  EXPECT_EQ(grid.Pixel(10, 10), 0u);
}

TEST_F(RenderHelpersTest, TiledMiddleWithoutSourceWidthDrawsNoMiddle) {
  // Corners as wide as the picture leave a source middle of 0 (and -10) pixels to tile by.
  Canvas picture(20, 20);
  // The picture is solid red, so a middle drawn from any part of it would turn the centre pixel
  // from 0 to red.
  picture.Paint([](int, int) { return kRed; });
  for (const RECT& corner : {RECT{10, 10, 10, 10}, RECT{15, 15, 15, 15}}) {
    // The middle is checked both when tiled across alone and when tiled in both directions.
    for (bool y_too : {false, true}) {
      Canvas canvas(60, 60);
      RenderHelpers::DrawImage(canvas.dc(), RECT{0, 0, 60, 60}, picture.bitmap(),
                               RECT{0, 0, 60, 60}, RECT{0, 0, 20, 20}, corner, 255, true, y_too);
      EXPECT_EQ(canvas.Pixel(30, 30), 0u);
      EXPECT_EQ(canvas.Pixel(2, 2), kRed);  // the corners are still drawn
    }
  }
}

TEST_F(RenderHelpersTest, FadeAndPaintRectangle) {
  Canvas picture(10, 10);
  // The left half is opaque. The right half is half-transparent red with its colour already
  // multiplied by its alpha, hence 0x80 in both bytes.
  picture.Paint([](int x, int) { return x < 5 ? kRed : 0x80800000u; });
  struct Case {
    uint8_t fade;
    uint32_t opaque_part, translucent_part;
  } cases[] = {{255, kRed, 0x80800000}, {128, 0x80800000, 0x40400000}, {0, 0, 0}};
  // Fade multiplies the alpha a pixel already has: at 128 the opaque half drops to 0x80, and the
  // 0x80 half to 128 * 128 / 255, about 64 or 0x40.
  for (const Case& c : cases) {
    Canvas canvas(10, 10);
    RenderHelpers::DrawImage(canvas.dc(), RECT{0, 0, 10, 10}, picture.bitmap(), RECT{0, 0, 10, 10},
                             RECT{0, 0, 10, 10}, kNoCorner, c.fade, false, false);
    // Just the alpha byte is compared, with one unit allowed for rounding.
    EXPECT_NEAR(canvas.Pixel(1, 1) >> 24, c.opaque_part >> 24, 1) << int{c.fade};
    EXPECT_NEAR(canvas.Pixel(8, 1) >> 24, c.translucent_part >> 24, 1) << int{c.fade};
  }
  // A paint rectangle that misses the destination draws nothing; one that covers the left half
  // leaves the right-hand corners out.
  Canvas grid(30, 30);
  grid.Paint(NineGridPixel);
  Canvas canvas(100, 50);
  RenderHelpers::DrawImage(canvas.dc(), RECT{200, 0, 300, 50}, grid.bitmap(), RECT{0, 0, 100, 50},
                           RECT{0, 0, 30, 30}, RECT{10, 10, 10, 10}, 255, false, false);
  // The canvas must still be blank here, because the next draw goes onto the same one.
  EXPECT_EQ(canvas.MaxAlpha(), 0u);
  RenderHelpers::DrawImage(canvas.dc(), RECT{0, 0, 50, 50}, grid.bitmap(), RECT{0, 0, 100, 50},
                           RECT{0, 0, 30, 30}, RECT{10, 10, 10, 10}, 255, false, false);
  EXPECT_EQ(canvas.Pixel(0, 0), kRed);
  EXPECT_EQ(canvas.Pixel(95, 5), 0u);
  EXPECT_EQ(canvas.Pixel(95, 45), 0u);
}

TEST_F(RenderHelpersTest, FillColorScalesTheColoursOwnAlpha) {
  // The alpha argument scales the colour's own: 0x80 * 128 / 255 is about 0x40, and red is stored
  // multiplied by it, giving 0x40400000. An argument of 300 acts like 255, and 0 leaves the pixel
  // untouched.
  struct Case {
    uint32_t argb;
    int alpha;
    uint32_t expected;
  } cases[] = {{0x80FF0000, 128, 0x40400000},
               {0x80FF0000, 255, 0x80800000},
               {0xFF00FF00, 300, kGreen},
               {0xFF0000FF, 0, 0}};
  for (const Case& c : cases) {
    Canvas canvas(4, 4);
    // The right and bottom edges are exclusive, so pixels 1 and 2 are filled each way and pixel
    // (3, 3) stays blank.
    RenderHelpers::FillColor(canvas.dc(), RECT{1, 1, 3, 3}, c.argb, c.alpha);
    EXPECT_EQ(canvas.Pixel(1, 1), c.expected) << std::hex << c.argb << " " << c.alpha;
    EXPECT_EQ(canvas.Pixel(0, 0), 0u);
    EXPECT_EQ(canvas.Pixel(3, 3), 0u);
  }
  GlobalRegistry::SetTextColorValue(u"bk_wnd_lightcolor", u"#FF0000FF");
  Canvas canvas(2, 2);
  RenderHelpers::FillColorByName(canvas.dc(), RECT{0, 0, 2, 2}, u"", 255);
  EXPECT_EQ(canvas.Pixel(0, 0), 0u);
  RenderHelpers::FillColorByName(canvas.dc(), RECT{0, 0, 2, 2}, u"bk_wnd_lightcolor", 255);
  EXPECT_EQ(canvas.Pixel(1, 1), kBlue);
}

TEST_F(RenderHelpersTest, TextAtFullAlphaIsDrawnAt254) {
  int font = 0;
  // A large font and block characters give pixels that the glyph covers fully, so the highest
  // alpha on the canvas is the alpha the text was drawn with.
  GlobalRegistry::AddFont(40, u"微软雅黑", true, false, false);
  for (uint32_t colour : {0xFF000000u, 0x00000000u}) {  // the colour's own alpha is ignored
    Canvas canvas(120, 60);
    RenderHelpers::DrawText(canvas.dc(), RECT{0, 0, 120, 60}, u"■█", colour, font, 0, 255, false);
    EXPECT_EQ(canvas.MaxAlpha(), 254u);
  }
  Canvas half(120, 60);
  RenderHelpers::DrawText(half.dc(), RECT{0, 0, 120, 60}, u"■█", 0xFF000000, font, 0, 128, false);
  // Below full alpha the value is used as given, 128 here, so the step down to 254 belongs to 255.
  EXPECT_EQ(half.MaxAlpha(), 128u);
  Canvas empty(10, 10);
  RenderHelpers::DrawText(empty.dc(), RECT{0, 0, 10, 10}, u"", 0xFF000000, font, 0, 255, false);
  EXPECT_EQ(empty.MaxAlpha(), 0u);
}

TEST_F(RenderHelpersTest, MeasureTextIsTheEngineBoundsPlusOne) {
  GlobalRegistry::AddFont(14, u"MS Shell Dlg", false, false, false);
  Canvas canvas(1, 1);
  LOGFONTW logfont{};
  // The engine font is made from the registry's own handle, so both measurements use the same face
  // and size.
  GetObjectW(GlobalRegistry::GetFontRecord(0)->handle, sizeof(logfont), &logfont);
  Gdiplus::Graphics graphics(canvas.dc());
  Gdiplus::Font font(canvas.dc(), &logfont);
  Gdiplus::RectF bounds;
  // The empty layout rectangle sets no limit on the width, to match the -1 passed to MeasureText
  // below.
  graphics.MeasureString(u"A", 1, &font, Gdiplus::RectF(),
                         Gdiplus::StringFormat::GenericTypographic(), &bounds);
  RECT measured = RenderHelpers::MeasureText(canvas.dc(), u"A", 0, 0, -1);
  EXPECT_EQ(measured.left, 0);
  EXPECT_EQ(measured.top, 0);
  // The 1 is added before the fraction is cut off: a width of 9.6 gives 10.
  EXPECT_EQ(measured.right, static_cast<LONG>(bounds.Width + 1));
  EXPECT_EQ(measured.bottom, static_cast<LONG>(bounds.Height + 1));

  // Single line in a width: the height of the sample line, whatever the text.
  RECT sample = RenderHelpers::MeasureText(canvas.dc(), u"测试", 0, kTextSingleLine, -1);
  // The text is too long for 30 pixels, yet the single-line flag must keep the height at one line.
  RECT single = RenderHelpers::MeasureText(canvas.dc(), u"a b c d e f g h", 0, kTextSingleLine, 30);
  EXPECT_EQ(single.bottom, sample.bottom);
  RECT wrapped = RenderHelpers::MeasureText(canvas.dc(), u"a b c d e f g h", 0, 0, 30);
  // A sample line measures its height plus 1, so doubling it and taking off 2 leaves two bare line
  // heights. With a line of 18, two wrapped lines measure 37, which is just above 2 * 19 - 2 = 36.
  EXPECT_GT(wrapped.bottom, 2 * sample.bottom - 2);
  // The limit is the width of 30 plus the extra pixel that a measurement carries.
  EXPECT_LE(wrapped.right, 31);
}

TEST_F(RenderHelpersTest, UnknownFontIdsUseTheContextFont) {
  Canvas canvas(1, 1);
  LOGFONTW logfont{};
  // A negative height asks for a character height of 30 pixels, the size that the table font below
  // is added with.
  logfont.lfHeight = -30;
  HFONT selected = CreateFontIndirectW(&logfont);
  HGDIOBJ old = SelectObject(canvas.dc(), selected);
  GlobalRegistry::AddFont(30, u"", false, false, false);
  RECT from_table = RenderHelpers::MeasureText(canvas.dc(), u"Wide", 0, 0, -1);
  // The table holds one font, id 0, so -1 and 7 both fall outside it and must measure with the
  // font selected into the context.
  RECT none = RenderHelpers::MeasureText(canvas.dc(), u"Wide", -1, 0, -1);
  RECT beyond = RenderHelpers::MeasureText(canvas.dc(), u"Wide", 7, 0, -1);
  EXPECT_EQ(none.right, from_table.right);
  EXPECT_EQ(none.bottom, from_table.bottom);
  EXPECT_EQ(beyond.right, from_table.right);
  // The old font goes back in first, because GDI must not be asked to delete an object that is
  // still selected into a context.
  SelectObject(canvas.dc(), old);
  DeleteObject(selected);
}

TEST_F(RenderHelpersTest, ClipScopeNarrowsAndRestores) {
  Canvas canvas(20, 20);
  // Drawing now uses logical coordinates, with (5, 5) at device pixel (0, 0), while regions stay
  // in device pixels. The scope has to convert its rectangle between the two.
  SetWindowOrgEx(canvas.dc(), 5, 5, nullptr);
  HRGN existing = CreateRectRgn(0, 0, 12, 20);
  SelectClipRgn(canvas.dc(), existing);
  {
    // The block ends the scope's life, and its destructor puts the earlier clip back before the
    // checks below.
    ClipScope scope;
    scope.ClipRect(canvas.dc(), RECT{5, 5, 25, 10}, true);  // device 0,0 .. 20,5
    // The fill is larger than the canvas, so the painted area is bounded by the clip alone: device
    // x 0 to 11 from the old region and y 0 to 4 from the new rectangle.
    RenderHelpers::FillColor(canvas.dc(), RECT{0, 0, 40, 40}, kRed, 255);
  }
  EXPECT_EQ(canvas.Pixel(0, 0), kRed);
  EXPECT_EQ(canvas.Pixel(11, 4), kRed);
  EXPECT_EQ(canvas.Pixel(12, 4), 0u);  // outside the clip that was there before
  EXPECT_EQ(canvas.Pixel(0, 5), 0u);
  // GetClipRgn copies into a region that must already exist, so an empty one is made for it. It
  // returns 1 when a clip is set and 0 when there is none.
  HRGN after = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(GetClipRgn(canvas.dc(), after), 1);
  RECT box{};
  GetRgnBox(after, &box);
  EXPECT_EQ(box.right, 12);
  EXPECT_EQ(box.bottom, 20);
  // Removes the clip, so the next scope starts on a context without one.
  SelectClipRgn(canvas.dc(), nullptr);
  {
    // Without a clip at creation, the rect itself is what the scope leaves selected.
    ClipScope scope;
    scope.ClipRect(canvas.dc(), RECT{5, 5, 10, 10}, true);
  }
  ASSERT_EQ(GetClipRgn(canvas.dc(), after), 1);
  GetRgnBox(after, &box);
  // Logical 5 to 10 is device 0 to 5, so the box ends at 5.
  EXPECT_EQ(box.right, 5);
  {
    ClipScope inactive;
    inactive.ClipRect(canvas.dc(), RECT{0, 0, 1, 1}, false);
  }
  GetRgnBox(after, &box);
  EXPECT_EQ(box.right, 5);
  // Selecting a clip region hands GDI a copy, so both regions still belong to the test and are
  // deleted here.
  DeleteObject(after);
  DeleteObject(existing);
}

TEST_F(RenderHelpersTest, RoundClipCutsTheCorners) {
  Canvas canvas(20, 20);
  {
    ClipScope scope;
    // The right and bottom edges count as inside for the round clip: a rectangle ending at 19
    // still lets pixel (19, 10) be painted, and just the corners are cut.
    scope.ClipRoundRect(canvas.dc(), RECT{0, 0, 19, 19}, 8, 8, true);
    RenderHelpers::FillColor(canvas.dc(), RECT{0, 0, 20, 20}, kRed, 255);
  }
  EXPECT_EQ(canvas.Pixel(0, 0), 0u);
  EXPECT_EQ(canvas.Pixel(19, 19), 0u);
  EXPECT_EQ(canvas.Pixel(10, 0), kRed);
  EXPECT_EQ(canvas.Pixel(10, 10), kRed);
  EXPECT_EQ(canvas.Pixel(19, 10), kRed);
}

}  // namespace
}  // namespace ui
