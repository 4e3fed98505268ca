/*
 * Exercises the GDI layer through its public calls: bitmaps, fonts, blending, regions, device
 * contexts and rectangle arithmetic. Drawing tests paint a source canvas, copy or blend it through
 * the contexts of two surfaces, then read single pixels back as 32-bit values, so results are
 * exact and no screen is needed. Colours are premultiplied throughout, which is why the expected
 * values can be worked out by hand. Handles made in a test are released there, after being
 * deselected, and hooks that change global behaviour are used up or reset before the test ends.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "testing/dib_canvas.h"
#include "winshim/gdi_surface.h"
#include "winshim/windows.h"

namespace {

using Canvas = ov_testing::DibCanvas;

// Every pixel of the canvas set to one premultiplied value.
void Fill(Canvas* canvas, std::uint32_t premultiplied) {
  canvas->Paint([premultiplied](int, int) { return premultiplied; });
}

// Layout is 0xAARRGGBB. With alpha at FF, the premultiplied and plain forms of a colour are the
// same number.
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// AC_SRC_ALPHA makes the source's own alpha count as well; `alpha` then scales all four channels
// of every source pixel on top of that.
BLENDFUNCTION Blend(BYTE alpha) { return BLENDFUNCTION{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA}; }

TEST(GdiTest, DibSectionIsZeroedTopDownAndMatchesItsSurface) {
  // A positive height normally means a bottom-up bitmap and a negative one top-down. Both signs
  // must give the same top-down memory here, so one set of checks runs for each.
  for (LONG height : {3, -3}) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    // Column 3 of row 2 is the last pixel of the 4 x 3 bitmap, so the zeroing has to reach the end
    // of the buffer.
    EXPECT_EQ(*winshim::PixelAt(bits, 4, 3, 2), 0u);
    *winshim::PixelAt(bits, 4, 1, 0) = kBlue;  // row 0 is the top row either way
    cairo_surface_t* surface = winshim::BitmapSurface(bitmap);
    // 4 pixels of 4 bytes each, with no padding, give 16 bytes per row.
    EXPECT_EQ(cairo_image_surface_get_stride(surface), 16);
    // The blue pixel was written through `bits` and is read through the cairo surface: the two
    // must share one buffer, not hold copies.
    auto* first_row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    EXPECT_EQ(first_row[1], kBlue);
    BITMAP described{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof(described), &described), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(described.bmWidth, 4);
    // The reported height is 3 for both signs; the sign given at creation does not come back.
    EXPECT_EQ(described.bmHeight, 3);
    EXPECT_EQ(described.bmBits, bits);
    EXPECT_TRUE(DeleteObject(bitmap));
  }
}

TEST(GdiTest, DibSectionRefusesWhatItCannotHold) {
  struct Case {
    const char* name;
    LONG width, height;
    WORD bits;
    DWORD compression;
  } cases[] = {
      {"24 bits", 4, 4, 24, BI_RGB},   {"compressed", 4, 4, 32, 3},
      {"no width", 0, 4, 32, BI_RGB},  {"negative width", -4, 4, 32, BI_RGB},
      {"no height", 4, 0, 32, BI_RGB}, {"30000 x 30000", 30000, 30000, 32, BI_RGB},
  };
  // 30000 x 30000 pixels at 4 bytes each come to 3,600,000,000 bytes, more than a signed 32-bit
  // size can hold, although each side alone fits easily.
  for (const Case& c : cases) {
    BITMAPINFO info{};
    info.bmiHeader = {
        sizeof(BITMAPINFOHEADER), c.width, c.height, 1, c.bits, c.compression, 0, 0, 0, 0, 0};
    // Starts non-null so that the null check below proves the failing call cleared the pointer,
    // rather than left it as it was.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
        << c.name;
    EXPECT_EQ(bits, nullptr) << c.name;
  }
}

TEST(GdiTest, SelectObjectSwapsAndASelectedBitmapCannotBeDeleted) {
  Canvas canvas(2, 2);
  // The canvas keeps its bitmap selected into its own context, so deletion is refused and the
  // selection stays as it was.
  EXPECT_FALSE(DeleteObject(canvas.bitmap()));
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_BITMAP), canvas.bitmap());
  HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_FONT), stock);
  LOGFONTW logfont{};
  ASSERT_EQ(GetObjectW(stock, sizeof(logfont), &logfont), static_cast<int>(sizeof(LOGFONTW)));
  EXPECT_EQ(logfont.lfHeight, -11);
  EXPECT_EQ(logfont.lfWeight, 400);
  EXPECT_EQ(std::u16string(logfont.lfFaceName), u"MS Shell Dlg");
  logfont.lfHeight = -20;
  HFONT font = CreateFontIndirectW(&logfont);
  // SelectObject returns the object it displaced. Swapping the stock font back in hands `font`
  // back and leaves it unselected, ready to be deleted.
  EXPECT_EQ(SelectObject(canvas.dc(), font), stock);
  EXPECT_EQ(SelectObject(canvas.dc(), stock), font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_TRUE(DeleteObject(stock));  // a stock object survives deletion
  EXPECT_EQ(GetObjectW(stock, sizeof(logfont), &logfont), static_cast<int>(sizeof(LOGFONTW)));
}

TEST(GdiTest, FontCreationCanBeMadeToFailOnce) {
  LOGFONTW logfont{};
  logfont.lfHeight = -12;
  // The failure is armed for one creation only: the first call uses it up and the same record
  // succeeds on the second, so nothing leaks into later tests.
  winshim::test::FailNextFontCreation();
  EXPECT_EQ(CreateFontIndirectW(&logfont), nullptr);
  HFONT font = CreateFontIndirectW(&logfont);
  EXPECT_NE(font, nullptr);
  DeleteObject(font);
}

// A font record holds a face of 31 units and its end: one without an end inside the field is
// refused, never cut to another face.
TEST(GdiTest, AFontIsMadeOnlyOfAFaceThatEndsInsideItsField) {
  LOGFONTW logfont{};
  logfont.lfHeight = -12;
  // Fills the whole field, then ends it at the last index: the longest face that still fits.
  // Overwriting that terminator further down leaves no end inside the field.
  std::fill(std::begin(logfont.lfFaceName), std::end(logfont.lfFaceName), u'f');
  logfont.lfFaceName[LF_FACESIZE - 1] = 0;
  HFONT font = CreateFontIndirectW(&logfont);
  ASSERT_NE(font, nullptr);
  LOGFONTW read{};
  GetObjectW(font, sizeof(read), &read);
  EXPECT_EQ(std::u16string(read.lfFaceName), std::u16string(LF_FACESIZE - 1, u'f'));
  DeleteObject(font);
  logfont.lfFaceName[LF_FACESIZE - 1] = u'f';
  EXPECT_EQ(CreateFontIndirectW(&logfont), nullptr);
}

TEST(GdiTest, AlphaBlendAppliesConstantAndPerPixelAlpha) {
  Canvas source(2, 2);
  Fill(&source, kRed);
  struct Case {
    BYTE alpha;
    std::uint32_t expected;
  } cases[] = {{255, kRed}, {128, 0x80800000}, {0, 0}};
  for (const Case& c : cases) {
    // A fresh, transparent target for each case, so the blend adds nothing from below. With alpha
    // 128, 0xFF * 128 / 255 = 0x80 in both the alpha and red channels, giving 0x80800000. Alpha 0
    // draws nothing yet still counts as success.
    Canvas target(4, 4);
    EXPECT_TRUE(AlphaBlend(target.dc(), 1, 1, 2, 2, source.dc(), 0, 0, 2, 2, Blend(c.alpha)));
    EXPECT_EQ(target.Pixel(1, 1), c.expected) << int{c.alpha};
    EXPECT_EQ(target.Pixel(2, 2), c.expected) << int{c.alpha};
    // The 2 x 2 copy at (1, 1) covers columns and rows 1 to 2, so both opposite corners of the
    // target must stay untouched.
    EXPECT_EQ(target.Pixel(0, 0), 0u);
    EXPECT_EQ(target.Pixel(3, 3), 0u);
  }
}

TEST(GdiTest, AlphaBlendOverOpaqueKeepsItOpaque) {
  Canvas source(1, 1);
  Fill(&source, 0x80800000);  // half-transparent red
  Canvas target(1, 1);
  Fill(&target, kWhite);
  EXPECT_TRUE(AlphaBlend(target.dc(), 0, 0, 1, 1, source.dc(), 0, 0, 1, 1, Blend(255)));
  // The source alpha 0x80 leaves 255 - 128 = 127 (0x7F) of the white. Red and alpha become 0x80 +
  // 0x7F = 0xFF, green and blue 0x7F. Multiplying the premultiplied red by its alpha again would
  // make it too dark.
  EXPECT_EQ(target.Pixel(0, 0), 0xFFFF7F7Fu);
}

TEST(GdiTest, StretchedPartSamplesOnlyItsOwnPixels) {
  // Left half red, right half blue: stretching the left half with the smoothing filter must
  // not pull blue in at its edge.
  Canvas source(10, 10);
  source.Paint([](int x, int) { return x < 5 ? kRed : kBlue; });
  Canvas target(100, 100);
  SetStretchBltMode(target.dc(), HALFTONE);
  EXPECT_EQ(GetStretchBltMode(target.dc()), HALFTONE);
  // Source columns 0 to 4 are enlarged tenfold onto target columns 0 to 49. Near column 49 a
  // smoothing filter would reach for source column 5, which is blue, unless sampling stops at the
  // edge of the part.
  EXPECT_TRUE(AlphaBlend(target.dc(), 0, 0, 50, 100, source.dc(), 0, 0, 5, 10, Blend(255)));
  for (int y = 0; y < 100; y += 9)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(target.Pixel(x, y), kRed) << x << "," << y;
  EXPECT_EQ(target.Pixel(50, 0), 0u);
}

TEST(GdiTest, AlphaBlendRefusesEmptyAndOutOfRangeCopies) {
  Canvas source(4, 4);
  Fill(&source, kRed);
  Canvas target(4, 4);
  // In turn: an empty target, an empty source, a source running to column 2 + 4 = 6 of a bitmap 4
  // wide, and one starting left of it. Each is refused whole, not trimmed to the part that fits,
  // so the target stays zero.
  EXPECT_FALSE(AlphaBlend(target.dc(), 0, 0, 0, 4, source.dc(), 0, 0, 4, 4, Blend(255)));
  EXPECT_FALSE(AlphaBlend(target.dc(), 0, 0, 4, 4, source.dc(), 0, 0, 0, 4, Blend(255)));
  EXPECT_FALSE(AlphaBlend(target.dc(), 0, 0, 4, 4, source.dc(), 2, 0, 4, 4, Blend(255)));
  EXPECT_FALSE(AlphaBlend(target.dc(), 0, 0, 4, 4, source.dc(), -1, 0, 4, 4, Blend(255)));
  EXPECT_EQ(target.Pixel(0, 0), 0u);
}

TEST(GdiTest, BitBltCopiesAlphaAsIs) {
  Canvas source(2, 2);
  Fill(&source, 0x40400000);
  Canvas target(2, 2);
  Fill(&target, kWhite);
  // Blending 0x40400000 over white would give 0xFFFFBFBF; a plain copy replaces the pixel, alpha
  // included. The height of 1 leaves row 1 white.
  EXPECT_TRUE(BitBlt(target.dc(), 0, 0, 2, 1, source.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(target.Pixel(1, 0), 0x40400000u);
  EXPECT_EQ(target.Pixel(1, 1), kWhite);
}

TEST(GdiTest, WindowOriginShiftsDrawingButNotRegions) {
  Canvas source(2, 2);
  Fill(&source, kRed);
  Canvas target(6, 6);
  // Starts at -1 so that the 0 read back is known to come from the call.
  POINT previous{-1, -1};
  EXPECT_TRUE(SetWindowOrgEx(target.dc(), 2, 2, &previous));
  EXPECT_EQ(previous.x, 0);
  // The offset adds to the current origin, (2, 2) + (1, 0) = (3, 2), and reports the one before
  // it.
  EXPECT_TRUE(OffsetWindowOrgEx(target.dc(), 1, 0, &previous));
  EXPECT_EQ(previous.x, 2);
  POINT origin{};
  GetWindowOrgEx(target.dc(), &origin);
  EXPECT_EQ(origin.x, 3);
  EXPECT_EQ(origin.y, 2);
  // The clip is in device pixels: only device column 0..3 may change.
  HRGN clip = CreateRectRgn(0, 0, 1, 6);
  SelectClipRgn(target.dc(), clip);
  // Logical (3, 2) less the origin (3, 2) is device (0, 0), so the copy would cover device columns
  // 0 and 1, and the clip admits column 0 alone. Were the clip shifted by the origin too, it would
  // lie off the canvas and pixel (0, 0) would stay empty.
  EXPECT_TRUE(AlphaBlend(target.dc(), 3, 2, 2, 2, source.dc(), 0, 0, 2, 2, Blend(255)));
  EXPECT_EQ(target.Pixel(0, 0), kRed);
  EXPECT_EQ(target.Pixel(1, 0), 0u);
  DeleteObject(clip);
}

TEST(GdiTest, ClipRegionIsCopiedIntersectedAndRemoved) {
  Canvas canvas(10, 10);
  // GetClipRgn writes into a region that already exists, so an empty one is made first. It returns
  // 0 when the context has no clip and 1 when it has copied one.
  HRGN saved = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(canvas.dc(), saved), 0);
  HRGN left = CreateRectRgn(0, 0, 6, 10);
  HRGN top = CreateRectRgn(0, 0, 10, 4);
  EXPECT_EQ(SelectClipRgn(canvas.dc(), left), SIMPLEREGION);
  DeleteObject(left);  // the context keeps its own copy
  // Columns 0 to 5 of `left` meet rows 0 to 3 of `top`, leaving a single 6 x 4 box.
  EXPECT_EQ(ExtSelectClipRgn(canvas.dc(), top, RGN_AND), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(canvas.dc(), saved), 1);
  RECT box{};
  GetRgnBox(saved, &box);
  EXPECT_EQ(box.right, 6);
  EXPECT_EQ(box.bottom, 4);
  // A null region removes the clip altogether, which differs from selecting an empty region, where
  // nothing could be drawn.
  EXPECT_EQ(SelectClipRgn(canvas.dc(), nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(canvas.dc(), saved), 0);
  DeleteObject(top);
  DeleteObject(saved);
}

TEST(GdiTest, CombineRegionModes) {
  struct Case {
    int mode;
    int expected_type;
    RECT box;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {5, 0, 10, 10}},  {RGN_OR, SIMPLEREGION, {0, 0, 15, 10}},
      {RGN_DIFF, SIMPLEREGION, {0, 0, 5, 10}},  {RGN_XOR, COMPLEXREGION, {0, 0, 15, 10}},
      {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}},
  };
  // `a` spans columns 0 to 10 and `b` 5 to 15, at equal height. XOR drops the shared 5 to 10 and
  // leaves two separate pieces, hence COMPLEXREGION with a box of the full 0 to 15. RGN_COPY takes
  // `a` and ignores `b`.
  for (const Case& c : cases) {
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 0, 15, 10);
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(result, a, b, c.mode), c.expected_type) << c.mode;
    RECT box{};
    GetRgnBox(result, &box);
    EXPECT_EQ(box.left, c.box.left) << c.mode;
    EXPECT_EQ(box.right, c.box.right) << c.mode;
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(result);
  }
  HRGN apart = CreateRectRgn(0, 0, 2, 2);
  HRGN other = CreateRectRgn(5, 5, 6, 6);
  // The destination is also an operand, so the inputs must be read before the result is stored. An
  // empty result is NULLREGION, which is not the error value.
  EXPECT_EQ(CombineRgn(apart, apart, other, RGN_AND), NULLREGION);
  DeleteObject(apart);
  DeleteObject(other);
}

TEST(GdiTest, RoundRectRegionCutsItsCorners) {
  // The last two arguments are the full width and height of the corner ellipse, so the corner
  // radius is 5. Right and bottom edges are exclusive: column 20 is the last one inside.
  HRGN region = CreateRoundRectRgn(0, 0, 21, 21, 10, 10);
  RECT box{};
  EXPECT_EQ(GetRgnBox(region, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 21);
  EXPECT_EQ(box.bottom, 21);
  EXPECT_FALSE(PtInRegion(region, 0, 0));
  EXPECT_FALSE(PtInRegion(region, 20, 20));
  EXPECT_TRUE(PtInRegion(region, 10, 0));
  EXPECT_TRUE(PtInRegion(region, 0, 10));
  EXPECT_TRUE(PtInRegion(region, 3, 3));
  EXPECT_FALSE(PtInRegion(region, 21, 10));
  DeleteObject(region);

  // A corner ellipse of zero size cuts nothing, so the region is a plain rectangle.
  HRGN square = CreateRoundRectRgn(0, 0, 10, 10, 0, 0);
  EXPECT_EQ(GetRgnBox(square, &box), SIMPLEREGION);
  DeleteObject(square);
}

TEST(GdiTest, TallRoundRectRegionWithAHugeRadiusIsClampedAndBuilt) {
  // A skin's tall control with a corner radius beyond its size: the corners become half the
  // control, and the region is built at once rather than one row at a time.
  constexpr int kWidth = 4000;
  constexpr int kHeight = 20000000;
  HRGN region = CreateRoundRectRgn(0, 0, kWidth, kHeight, 10 * kWidth, 10 * kHeight);
  ASSERT_NE(region, nullptr);
  RECT box{};
  EXPECT_EQ(GetRgnBox(region, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, kWidth);
  EXPECT_EQ(box.bottom, kHeight);
  const double rx = kWidth / 2.0;
  const double ry = kHeight / 2.0;
  EXPECT_TRUE(PtInRegion(region, kWidth / 2, 0));
  EXPECT_TRUE(PtInRegion(region, 0, kHeight / 2));
  EXPECT_TRUE(PtInRegion(region, kWidth - 1, kHeight / 2));
  EXPECT_TRUE(PtInRegion(region, kWidth / 2, kHeight - 1));
  // Just inside and just outside the ellipse in each quarter.
  for (double scale : {0.98, 1.02}) {
    // A point at `scale` times the radius satisfies the ellipse equation with scale squared:
    // 0.9604 is inside, 1.0404 outside. For 0.98, dx is about 1386, so x is 614 or 3385. The
    // outside points still lie within the bounding box, so only the curve can exclude them, and
    // the 2% margin dwarfs the truncation to int.
    const double dx = rx * scale * std::sqrt(0.5);  // at 45 degrees
    const double dy = ry * scale * std::sqrt(0.5);
    for (int sx : {-1, 1}) {
      for (int sy : {-1, 1}) {
        const int x = static_cast<int>(rx + sx * dx);
        const int y = static_cast<int>(ry + sy * dy);
        EXPECT_EQ(PtInRegion(region, x, y), scale < 1 ? TRUE : FALSE) << x << "," << y;
      }
    }
  }
  DeleteObject(region);
}

TEST(GdiTest, ContextOnAnOutsideSurfaceDrawsIntoIt) {
  // A window's context: drawing lands in its front buffer, which no bitmap may replace.
  cairo_surface_t* front = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  HDC dc = winshim::CreateDCForSurface(front);
  cairo_surface_destroy(front);  // the context keeps its own reference
  ASSERT_NE(dc, nullptr);
  Canvas source(2, 2);
  Fill(&source, kBlue);
  // Null means the selection was refused, and the context goes on drawing into `front`.
  EXPECT_EQ(SelectObject(dc, source.bitmap()), nullptr);
  EXPECT_TRUE(BitBlt(dc, 2, 2, 2, 2, source.dc(), 0, 0, SRCCOPY));
  cairo_surface_t* target = winshim::DCSurface(dc);
  // Cairo may hold back drawing until a flush, so it comes before the pixels are read directly.
  cairo_surface_flush(target);
  auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target));
  // Row 3, column 3 of a surface 4 pixels wide: the last pixel of the 2 x 2 copy placed at (2, 2).
  EXPECT_EQ(pixels[3 * 4 + 3], kBlue);
  EXPECT_EQ(pixels[0], 0u);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiTest, MulDivRoundsHalfAwayFromZero) {
  // 10 / 4 = 2.5 becomes 3 and -2.5 becomes -3, while 5 * 120 / 96 = 6.25 becomes 6. 0x7FFFFFFF *
  // 2 / 2 is right only if the product is kept wider than 32 bits. A zero denominator or a result
  // too large for an int gives -1.
  struct Case {
    int number, numerator, denominator, expected;
  } cases[] = {
      {10, 1, 3, 3},          {10, 1, 4, 3}, {-10, 1, 4, -3}, {1440, 96, 1440, 96},
      {5, 120, 96, 6},        {7, 0, 5, 0},  {1, 1, 0, -1},   {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
      {0x7FFFFFFF, 2, 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << "*" << c.numerator << "/" << c.denominator;
}

TEST(GdiTest, DeviceCapsReportTheTestDpi) {
  EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), 96);
  winshim::test::SetLogPixels(120);
  EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 120);
  // The DPI belongs to no context and would outlast this test, so 96 is put back. The check above
  // is an EXPECT, which lets this line run even after a mismatch.
  winshim::test::SetLogPixels(96);
}

TEST(GdiTest, TextMetricsGrowWithTheSelectedFont) {
  Canvas canvas(1, 1);
  TEXTMETRICW stock{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &stock));
  EXPECT_GT(stock.tmAscent, 0);
  EXPECT_GT(stock.tmDescent, 0);
  EXPECT_EQ(stock.tmHeight, stock.tmAscent + stock.tmDescent);
  // The stock font's height of -11 asks for 11 pixels of character height; the full line height
  // may add leading, so this is a lower bound and not an equality.
  EXPECT_GE(stock.tmHeight, 11);
  EXPECT_GT(stock.tmAveCharWidth, 0);
  LOGFONTW logfont{};
  logfont.lfHeight = -30;
  logfont.lfWeight = 1100;  // above pango's range: kept in the record, clamped when drawn
  HFONT font = CreateFontIndirectW(&logfont);
  SelectObject(canvas.dc(), font);
  TEXTMETRICW large{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &large));
  EXPECT_GE(large.tmHeight, 30);
  EXPECT_GT(large.tmHeight, stock.tmHeight);
  EXPECT_EQ(large.tmWeight, 1100);
  // The stock font goes back in first, so the context no longer holds the font about to be
  // deleted.
  SelectObject(canvas.dc(), GetStockObject(DEFAULT_GUI_FONT));
  DeleteObject(font);
}

TEST(GdiTest, RectangleHelpers) {
  RECT a{0, 0, 10, 10};
  RECT b{5, 5, 20, 8};
  RECT r{};
  EXPECT_TRUE(IntersectRect(&r, &a, &b));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.bottom, 8);
  RECT far{30, 30, 40, 40};
  // Rectangles that do not meet return false and also leave the output empty, overwriting the
  // earlier result.
  EXPECT_FALSE(IntersectRect(&r, &a, &far));
  EXPECT_TRUE(IsRectEmpty(&r));
  EXPECT_TRUE(UnionRect(&r, &a, &b));
  EXPECT_EQ(r.right, 20);
  EXPECT_TRUE(PtInRect(&a, POINT{9, 9}));
  EXPECT_FALSE(PtInRect(&a, POINT{10, 9}));
  // The union is (0, 0, 20, 10). Moving it by (1, 2) gives (1, 2, 21, 12), and growing it by 1 on
  // every side gives (0, 1, 22, 13).
  OffsetRect(&r, 1, 2);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 2);
  InflateRect(&r, 1, 1);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, 13);
}

}  // namespace
