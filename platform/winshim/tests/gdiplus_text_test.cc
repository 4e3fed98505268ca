/*
 * Checks how the GDI+ layer picks fonts, measures and draws text, and rasterises fills and lines.
 * LogFont supplies the font request, and a DibCanvas supplies the device context and lets a test
 * read back pixels or the bounds of the ink. Measured sizes are compared with extents taken
 * directly from Pango, or with the height of a single measured line, so few text sizes are written
 * into the tests. The expected families need WenQuanYi Micro Hei and DejaVu Sans to be installed.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>

#include "common/fixed_field.h"
#include "testing/dib_canvas.h"
#include "winshim/gdi_surface.h"
#include "winshim/gdiplus.h"

namespace {

using Gdiplus::Font;
using Gdiplus::Graphics;
using Gdiplus::RectF;
using Gdiplus::StringFormat;

// Callers pass a negative height, which in a LOGFONT means character height in pixels rather than
// cell height. The face name has to fit the fixed lfFaceName array, or the check here fails.
LOGFONTW LogFont(const std::u16string& face, LONG height) {
  LOGFONTW logfont{};
  logfont.lfHeight = height;
  logfont.lfWeight = FW_NORMAL;
  EXPECT_TRUE(common::CopyToFixedField(face, logfont.lfFaceName));
  return logfont;
}

using TextCanvas = ov_testing::DibCanvas;

TEST(GdiplusTextTest, SkinFacesResolveToTheAliasedFonts) {
  // Chinese and English names of the same face must land on one family. An unknown or empty face
  // falls back to DejaVu Sans instead of failing.
  struct Case {
    std::u16string face;
    const char* family;
  } cases[] = {
      {u"微软雅黑", "WenQuanYi Micro Hei"},    {u"Microsoft YaHei", "WenQuanYi Micro Hei"},
      {u"新宋体", "WenQuanYi Micro Hei"},      {u"NSimSun", "WenQuanYi Micro Hei"},
      {u"SimSun", "WenQuanYi Micro Hei"},      {u"MS Shell Dlg", "DejaVu Sans"},
      {u"No Such Face At All", "DejaVu Sans"}, {u"", "DejaVu Sans"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(winshim::test::ResolvedFontFamily(LogFont(c.face, -14)), c.family)
        << std::string(c.face.begin(), c.face.end());
  }
}

// Pango's own logical extents for the installed family, on pango's default font map (the
// system's fontconfig set-up, without the stand-in's aliases) with the same text options.
RectF PangoExtents(const char* family, int pixels, const std::string& text) {
  // The context is created for this call and is released below, while the default font map belongs
  // to Pango and is not.
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // With hinting and metric rounding off, widths keep their fractions. Rounded advances would add
  // up to a different total over a whole string.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  // Pango keeps its own copy of the options, so they can be destroyed before the layout is made.
  cairo_font_options_destroy(options);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, family);
  // An absolute size is in device units and ignores the resolution. It is given in Pango units, so
  // 12 pixels becomes 12 * 1024 = 12288.
  pango_font_description_set_absolute_size(description, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  pango_font_description_free(description);
  g_object_unref(layout);
  g_object_unref(context);
  // Extents are also in Pango units. Dividing by a float keeps the fraction: 15872 / 1024 gives
  // 15.5, where integer division would give 15.
  return RectF(0, 0, logical.width / float{PANGO_SCALE}, logical.height / float{PANGO_SCALE});
}

TEST(GdiplusTextTest, MeasuredTextMatchesPangoForTheMappedFonts) {
  // text and utf8 must spell the same string, since one goes to MeasureString and the other to
  // Pango.
  struct Case {
    std::u16string face;
    const char* family;
    int pixels;
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"微软雅黑", "WenQuanYi Micro Hei", 12, u"测试", "测试"},
      {u"微软雅黑", "WenQuanYi Micro Hei", 14, u"安装 Setup 1.0", "安装 Setup 1.0"},
      {u"新宋体", "WenQuanYi Micro Hei", 12, u"用户协议", "用户协议"},
      {u"MS Shell Dlg", "DejaVu Sans", 11, u"Install now", "Install now"},
      {u"MS Shell Dlg", "DejaVu Sans", 20, u"Wide text W", "Wide text W"},
  };
  // One pixel is enough, because this test only measures.
  TextCanvas canvas(1, 1);
  Graphics graphics(canvas.dc());
  for (const Case& c : cases) {
    LOGFONTW logfont = LogFont(c.face, -c.pixels);
    Font font(canvas.dc(), &logfont);
    RectF bounds;
    // The empty rectangle sets no layout limit and -1 means the text is null-terminated, so the
    // result is the natural size of one line.
    ASSERT_EQ(graphics.MeasureString(c.text.c_str(), -1, &font, RectF(),
                                     StringFormat::GenericTypographic(), &bounds),
              Gdiplus::Ok);
    RectF expected = PangoExtents(c.family, c.pixels, c.utf8);
    EXPECT_FLOAT_EQ(bounds.Width, expected.Width) << c.utf8;
    EXPECT_FLOAT_EQ(bounds.Height, expected.Height) << c.utf8;
    // Keeps the comparison from passing when both sides measure nothing.
    EXPECT_GT(bounds.Width, 0) << c.utf8;
  }
}

TEST(GdiplusTextTest, WrappingLineLimitAndEllipsis) {
  TextCanvas canvas(1, 1);
  Graphics graphics(canvas.dc());
  LOGFONTW logfont = LogFont(u"MS Shell Dlg", -12);
  Font font(canvas.dc(), &logfont);
  const char16_t* text = u"one two three four five six seven eight nine ten";
  RectF line;
  // The unwrapped text gives the height of one line, the unit for the checks that follow.
  StringFormat single(Gdiplus::StringFormatFlagsNoWrap);
  graphics.MeasureString(text, -1, &font, RectF(), &single, &line);

  RectF wrapped;
  // A height of 0 leaves the number of lines open, so only the width of 60 limits the layout. The
  // null format stands for the defaults, which wrap.
  graphics.MeasureString(text, -1, &font, RectF(0, 0, 60, 0), nullptr, &wrapped);
  EXPECT_LE(wrapped.Width, 60);
  EXPECT_GT(wrapped.Height, 3 * line.Height);

  StringFormat limited(Gdiplus::StringFormatFlagsLineLimit);
  RectF cut;
  // There is room for two and a half lines. LineLimit admits whole lines only, so the measured
  // height is two.
  graphics.MeasureString(text, -1, &font, RectF(0, 0, 60, line.Height * 2.5f), &limited, &cut);
  EXPECT_NEAR(cut.Height, 2 * line.Height, 0.01);

  StringFormat ellipsis(Gdiplus::StringFormatFlagsNoWrap);
  // NoWrap keeps the text on one line, so the width of 80 can only be met by trimming.
  ellipsis.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  RectF trimmed;
  graphics.MeasureString(text, -1, &font, RectF(0, 0, 80, 0), &ellipsis, &trimmed);
  EXPECT_LE(trimmed.Width, 80);
  EXPECT_NEAR(trimmed.Height, line.Height, 0.01);
}

TEST(GdiplusTextTest, DrawStringClipsToItsRectangleUnlessNoClip) {
  LOGFONTW logfont = LogFont(u"MS Shell Dlg", -16);
  const char16_t* text = u"WWWWWWWWWWWWWWWWWWWW";
  // A new canvas per pass is needed because InkBounds would otherwise include the ink of the pass
  // before.
  for (bool no_clip : {false, true}) {
    TextCanvas canvas(300, 40);
    Graphics graphics(canvas.dc());
    Font font(canvas.dc(), &logfont);
    StringFormat format(Gdiplus::StringFormatFlagsNoWrap |
                        (no_clip ? Gdiplus::StringFormatFlagsNoClip : 0));
    Gdiplus::SolidBrush brush(Gdiplus::Color(255, 0, 0, 0));
    // The rectangle spans x from 10 to 60 and twenty capital Ws are far wider. Clipped ink must
    // end before 60, while unclipped ink must run past 100.
    ASSERT_EQ(graphics.DrawString(text, -1, &font, RectF(10, 5, 50, 30), &format, &brush),
              Gdiplus::Ok);
    RECT ink = canvas.InkBounds();
    EXPECT_GE(ink.left, 10);
    if (no_clip) {
      EXPECT_GT(ink.right, 100);
    } else {
      EXPECT_LT(ink.right, 60);
    }
  }
}

TEST(GdiplusTextTest, AlignmentPlacesTheTextInItsRectangle) {
  LOGFONTW logfont = LogFont(u"MS Shell Dlg", -14);
  const char16_t* text = u"Mid";
  struct Case {
    Gdiplus::StringAlignment horizontal, vertical;
  } cases[] = {{Gdiplus::StringAlignmentNear, Gdiplus::StringAlignmentNear},
               {Gdiplus::StringAlignmentCenter, Gdiplus::StringAlignmentCenter},
               {Gdiplus::StringAlignmentFar, Gdiplus::StringAlignmentFar}};
  RectF area(0, 0, 200, 60);
  for (const Case& c : cases) {
    TextCanvas canvas(200, 60);
    Graphics graphics(canvas.dc());
    Font font(canvas.dc(), &logfont);
    StringFormat format(Gdiplus::StringFormatFlagsNoWrap);
    format.SetAlignment(c.horizontal);
    format.SetLineAlignment(c.vertical);
    RectF bounds;
    // Measuring and drawing take the same rectangle and format, otherwise the box and the ink
    // could not be compared.
    graphics.MeasureString(text, -1, &font, area, &format, &bounds);
    Gdiplus::SolidBrush brush(Gdiplus::Color(255, 0, 0, 0));
    graphics.DrawString(text, -1, &font, area, &format, &brush);
    RECT ink = canvas.InkBounds();
    // Ink lies inside the measured box, which sits where the alignment puts it.
    EXPECT_GE(ink.left, static_cast<LONG>(bounds.X) - 1) << c.horizontal;
    // The casts drop the fraction and antialiased edges can touch a neighbouring pixel, hence the
    // one-pixel allowance.
    EXPECT_LE(ink.right, static_cast<LONG>(bounds.X + bounds.Width) + 1) << c.horizontal;
    EXPECT_GE(ink.top, static_cast<LONG>(bounds.Y) - 1) << c.vertical;
    EXPECT_LE(ink.bottom, static_cast<LONG>(bounds.Y + bounds.Height) + 1) << c.vertical;
    // For a text 24 wide in the 200-wide area, Near starts at 0, Center at (200 - 24) / 2 = 88 and
    // Far at 176. The vertical position is checked only through the ink.
    double expected_x = c.horizontal == Gdiplus::StringAlignmentNear     ? 0
                        : c.horizontal == Gdiplus::StringAlignmentCenter ? (200 - bounds.Width) / 2
                                                                         : 200 - bounds.Width;
    EXPECT_NEAR(bounds.X, expected_x, 0.01);
  }
}

TEST(GdiplusTextTest, FillAndPenFollowGdiplusPixelRules) {
  TextCanvas canvas(10, 10);
  Graphics graphics(canvas.dc());
  Gdiplus::SolidBrush half_red(Gdiplus::Color(128, 255, 0, 0));
  ASSERT_EQ(graphics.FillRectangle(&half_red, 0, 0, 5, 5), Gdiplus::Ok);
  // The fill covers pixels 0 to 4, so (4, 4) is the last one inside and (5, 5) stays untouched.
  // Red 255 at alpha 128 is stored premultiplied as 0x80.
  EXPECT_EQ(canvas.Pixel(4, 4), 0x80800000u);
  EXPECT_EQ(canvas.Pixel(5, 5), 0u);
  Gdiplus::Pen pen(Gdiplus::Color(255, 0, 0, 255), 1);
  // The one-pixel line must fill column 7 alone. A stroke centred on the coordinate x = 7 would
  // cover half of column 6 and half of column 7.
  ASSERT_EQ(graphics.DrawLine(&pen, 7, 0, 7, 10), Gdiplus::Ok);
  EXPECT_EQ(canvas.Pixel(7, 3), 0xFF0000FFu);
  EXPECT_EQ(canvas.Pixel(6, 3), 0u);
  EXPECT_EQ(canvas.Pixel(8, 3), 0u);
}

TEST(GdiplusTextTest, RectangleOutlineCoversWidthPlusOnePixels) {
  TextCanvas canvas(12, 12);
  Graphics graphics(canvas.dc());
  Gdiplus::Pen pen(Gdiplus::Color(255, 255, 0, 0), 1);
  ASSERT_EQ(graphics.DrawRectangle(&pen, 2, 2, 5, 5), Gdiplus::Ok);
  // A rectangle at 2 with size 5 has its far edge on pixel 2 + 5 = 7, so each side is six pixels
  // long, corners included.
  for (int i = 2; i <= 7; ++i) {
    EXPECT_EQ(canvas.Pixel(i, 2), 0xFFFF0000u) << i;
    EXPECT_EQ(canvas.Pixel(i, 7), 0xFFFF0000u) << i;
    EXPECT_EQ(canvas.Pixel(2, i), 0xFFFF0000u) << i;
    EXPECT_EQ(canvas.Pixel(7, i), 0xFFFF0000u) << i;
  }
  EXPECT_EQ(canvas.Pixel(4, 4), 0u);
  EXPECT_EQ(canvas.Pixel(8, 4), 0u);
  EXPECT_EQ(canvas.Pixel(1, 4), 0u);
}

TEST(GdiplusTextTest, FontsFromAHandleOrTheContext) {
  TextCanvas canvas(1, 1);
  LOGFONTW logfont = LogFont(u"微软雅黑", -18);
  logfont.lfWeight = FW_BOLD;
  logfont.lfUnderline = 1;
  HFONT handle = CreateFontIndirectW(&logfont);
  Font from_handle(canvas.dc(), handle);
  EXPECT_EQ(from_handle.GetSize(), 18.0f);
  EXPECT_EQ(from_handle.GetStyle(), Gdiplus::FontStyleBold | Gdiplus::FontStyleUnderline);
  // Nothing has been selected into the context yet, so this reads the font it starts with.
  Font stock(canvas.dc());
  EXPECT_EQ(stock.GetSize(), 11.0f);
  SelectObject(canvas.dc(), handle);
  Font selected(canvas.dc());
  EXPECT_EQ(selected.GetSize(), 18.0f);
  // Puts another font into the context first, because a GDI object should not be deleted while it
  // is selected.
  SelectObject(canvas.dc(), GetStockObject(DEFAULT_GUI_FONT));
  DeleteObject(handle);
}

}  // namespace
