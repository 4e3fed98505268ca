// The one pango font map of the stand-in: the system's fontconfig set-up plus the stand-in's
// alias file, and the text options every layout uses.
#pragma once

#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "winshim/wingdi.h"

namespace winshim {
namespace internal {

// The alias file's text (built in from fonts/fonts.conf).
extern const char kFontAliases[];

struct PangoDeleter {
  void operator()(PangoFontDescription* description) const {
    pango_font_description_free(description);
  }
  void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
  void operator()(PangoFontMetrics* metrics) const { pango_font_metrics_unref(metrics); }
  void operator()(void* object) const { g_object_unref(object); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoDeleter>;
using AttrListPtr = std::unique_ptr<PangoAttrList, PangoDeleter>;
using FontMetricsPtr = std::unique_ptr<PangoFontMetrics, PangoDeleter>;
using ContextPtr = std::unique_ptr<PangoContext, PangoDeleter>;
using LayoutPtr = std::unique_ptr<PangoLayout, PangoDeleter>;

// Made once, kept for the process.
PangoFontMap* FontMap();

// A context on the font map with grey antialiasing and neither hinting nor metric hinting, so
// text measures the same on every machine.
ContextPtr NewTextContext();
void ApplyTextOptions(PangoContext* context);

// Family = the face (UTF-16 to UTF-8), absolute size abs(lfHeight) pixels (12 for 0), weight
// clamped to pango's 100..1000 (0 reads as 400), italic.
FontDescriptionPtr DescriptionFromLogFont(const LOGFONTW& logfont);
// The same with `face` in place of the record's own, however long: a face named by a document
// rather than a font handle is not held to the record's LF_FACESIZE units.
FontDescriptionPtr DescriptionFromLogFont(const LOGFONTW& logfont, const std::u16string& face);

// Underline and strike-out as attributes of a layout.
AttrListPtr DecorationAttributes(const LOGFONTW& logfont);

std::string Utf16ToUtf8(const char16_t* text, long length);

}  // namespace internal
}  // namespace winshim
