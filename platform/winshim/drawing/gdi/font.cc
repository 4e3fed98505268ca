// GDI fonts: a stored LOGFONTW; metrics come from pango through the stand-in's font map.
#include <atomic>
#include <cmath>

#include "common/fixed_field.h"
#include "gdi/font_map.h"
#include "gdi/gdi_objects.h"
#include "winshim/gdi_surface.h"

namespace {

// Creates font handles that hold no more than a LOGFONTW, and measures them on demand.
// CreateFontIndirectW copies the record without loading a font; GetTextMetricsW later turns the
// selected record into a pango description and asks for its metrics. GetStockObject supplies the
// one shared font used when a context has none selected. The flag here, set by
// FailNextFontCreation, makes a single creation fail.
std::atomic<bool> g_fail_next_font{false};

// Pango measures in 1/PANGO_SCALE of a pixel. With a scale of 1024, 11776 units are 11.5 pixels
// and round to 12.
int PangoPixels(int units) { return static_cast<int>(std::lround(units / double{PANGO_SCALE})); }

}  // namespace

namespace winshim {
namespace internal {

const LOGFONTW& LogFontOf(HFONT font) { return font->logfont; }

}  // namespace internal

namespace test {
void FailNextFontCreation() { g_fail_next_font = true; }
}  // namespace test
}  // namespace winshim

HGDIOBJ GetStockObject(int object) {
  if (object != DEFAULT_GUI_FONT) return nullptr;
  // {height -11, weight 400, face "MS Shell Dlg"}, as Windows describes its GUI font.
  static HFONT const gui_font = [] {
    HFONT font = new HFONT__();
    font->logfont.lfHeight = -11;
    font->logfont.lfWeight = FW_NORMAL;
    font->logfont.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"MS Shell Dlg";
    // The array size includes the closing NUL, so 13 units are copied for 12 characters.
    for (size_t i = 0; i < sizeof(face) / sizeof(face[0]); ++i)
      font->logfont.lfFaceName[i] = face[i];
    // Makes DeleteObject leave this font alone, as every later call returns the same handle.
    font->stock = true;
    return font;
  }();
  return gui_font;
}

HFONT CreateFontIndirectW(const LOGFONTW* logfont) {
  if (logfont == nullptr) return nullptr;
  // Reads and clears the flag in one step, so exactly one call fails even with several threads. A
  // null record returns earlier and does not use it up.
  if (g_fail_next_font.exchange(false)) return nullptr;
  // A face that does not end inside its field would be cut to another: no font.
  if (!common::ReadFixedField(logfont->lfFaceName)) return nullptr;
  HFONT font = new HFONT__();
  font->logfont = *logfont;
  return font;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics) {
  if (hdc == nullptr || metrics == nullptr) return FALSE;
  const LOGFONTW& logfont = winshim::internal::SelectedLogFont(hdc);
  winshim::internal::ContextPtr context = winshim::internal::NewTextContext();
  winshim::internal::FontDescriptionPtr description =
      winshim::internal::DescriptionFromLogFont(logfont);
  winshim::internal::FontMetricsPtr font_metrics(
      pango_context_get_metrics(context.get(), description.get(), nullptr));
  if (!font_metrics) return FALSE;
  *metrics = TEXTMETRICW{};
  metrics->tmAscent = PangoPixels(pango_font_metrics_get_ascent(font_metrics.get()));
  metrics->tmDescent = PangoPixels(pango_font_metrics_get_descent(font_metrics.get()));
  // Summed from the rounded parts, so height always equals ascent plus descent.
  metrics->tmHeight = metrics->tmAscent + metrics->tmDescent;
  // Same rule as DescriptionFromLogFont: the sign is ignored and 0 means 12 pixels, so the leading
  // is taken against the size actually requested.
  int em = logfont.lfHeight == 0 ? 12 : std::abs(logfont.lfHeight);
  // With ascent 11, descent 3 and lfHeight -11 this is 14 - 11 = 3; a font shorter than its em
  // gives 0, not a negative leading.
  metrics->tmInternalLeading = std::max<LONG>(0, metrics->tmHeight - em);
  metrics->tmAveCharWidth =
      PangoPixels(pango_font_metrics_get_approximate_char_width(font_metrics.get()));
  // An estimate from the average character and digit widths, not a measurement of the widest
  // glyph.
  metrics->tmMaxCharWidth = std::max(
      metrics->tmAveCharWidth,
      static_cast<LONG>(
          PangoPixels(pango_font_metrics_get_approximate_digit_width(font_metrics.get()))));
  metrics->tmWeight = logfont.lfWeight == FW_DONTCARE ? FW_NORMAL : logfont.lfWeight;
  metrics->tmItalic = logfont.lfItalic;
  metrics->tmUnderlined = logfont.lfUnderline;
  metrics->tmStruckOut = logfont.lfStrikeOut;
  metrics->tmCharSet = logfont.lfCharSet;
  metrics->tmFirstChar = u' ';
  metrics->tmLastChar = u'\uFFFD';
  metrics->tmDefaultChar = u'?';
  metrics->tmBreakChar = u' ';
  metrics->tmDigitizedAspectX = 96;
  metrics->tmDigitizedAspectY = 96;
  return TRUE;
}
