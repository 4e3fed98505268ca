// The stand-in's pango font map, with the skin's face names aliased to installed fonts.
#include "gdi/font_map.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "common/utf.h"
#include "platform/processes/roots_settings.h"
#include "winshim/gdi_surface.h"

namespace winshim {
namespace internal {

PangoFontMap* FontMap() {
  static PangoFontMap* map = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // The system set-up (FONTCONFIG_FILE honoured) with the aliases added from memory; nothing is
    // written into anyone's font settings. Root's process runs with root's own settings
    // (TakeRootsOwnSettings); where it still runs with another user's, none of the settings,
    // font folders or caches of their home is loaded.
    using State = platform::RootsSettings::State;
    if (platform::CurrentRootsSettings().state == State::kLeftUsers) FcConfigEnableHome(FcFalse);
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config != nullptr && !FcConfigParseAndLoadFromMemory(
                                 config, reinterpret_cast<const FcChar8*>(kFontAliases), FcTrue)) {
      g_warning("winshim: the font alias file did not load");
    }
    if (config != nullptr) {
      FcConfigSetCurrent(config);
      FcConfigDestroy(config);  // fontconfig holds its own reference to the current config
    }
    map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  });
  return map;
}

void ApplyTextOptions(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

ContextPtr NewTextContext() {
  ContextPtr context(pango_font_map_create_context(FontMap()));
  ApplyTextOptions(context.get());
  return context;
}

std::string Utf16ToUtf8(const char16_t* text, long length) {
  if (text == nullptr) return std::string();
  // The text ends at its first NUL even within `length`; a lone surrogate becomes U+FFFD rather
  // than losing the whole text.
  size_t count = 0;
  while ((length < 0 || static_cast<long>(count) < length) && text[count] != 0) ++count;
  std::string utf8;
  common::Utf16ToUtf8(text, count, common::LoneSurrogate::kReplace, &utf8);
  return utf8;
}

FontDescriptionPtr DescriptionFromLogFont(const LOGFONTW& logfont) {
  size_t face_length = 0;
  while (face_length < LF_FACESIZE && logfont.lfFaceName[face_length] != 0) ++face_length;
  return DescriptionFromLogFont(logfont, std::u16string(logfont.lfFaceName, face_length));
}

FontDescriptionPtr DescriptionFromLogFont(const LOGFONTW& logfont, const std::u16string& face) {
  FontDescriptionPtr description(pango_font_description_new());
  const std::string family = Utf16ToUtf8(face.data(), static_cast<long>(face.size()));
  pango_font_description_set_family(description.get(),
                                    family.empty() ? "sans-serif" : family.c_str());
  int pixels = logfont.lfHeight == 0 ? 12 : std::abs(logfont.lfHeight);
  pango_font_description_set_absolute_size(description.get(),
                                           static_cast<double>(pixels) * PANGO_SCALE);
  LONG weight = logfont.lfWeight == FW_DONTCARE ? FW_NORMAL : logfont.lfWeight;
  pango_font_description_set_weight(description.get(),
                                    static_cast<PangoWeight>(std::clamp<LONG>(weight, 100, 1000)));
  pango_font_description_set_style(description.get(),
                                   logfont.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return description;
}

AttrListPtr DecorationAttributes(const LOGFONTW& logfont) {
  if (!logfont.lfUnderline && !logfont.lfStrikeOut) return nullptr;
  AttrListPtr list(pango_attr_list_new());
  if (logfont.lfUnderline)
    pango_attr_list_insert(list.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (logfont.lfStrikeOut) pango_attr_list_insert(list.get(), pango_attr_strikethrough_new(TRUE));
  return list;
}

}  // namespace internal

namespace test {

std::string ResolvedFontFamily(const LOGFONTW& logfont) {
  internal::ContextPtr context = internal::NewTextContext();
  internal::FontDescriptionPtr description = internal::DescriptionFromLogFont(logfont);
  PangoFont* font = pango_font_map_load_font(internal::FontMap(), context.get(), description.get());
  if (font == nullptr) return std::string();
  internal::FontDescriptionPtr loaded(pango_font_describe(font));
  g_object_unref(font);
  const char* family = pango_font_description_get_family(loaded.get());
  return family != nullptr ? family : "";
}

}  // namespace test
}  // namespace winshim
