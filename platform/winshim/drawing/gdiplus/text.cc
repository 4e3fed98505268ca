// GDI+ fonts, string formats, DrawString and MeasureString on pango layouts.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <string>

#include "gdi/font_map.h"
#include "gdi/gdi_objects.h"
#include "winshim/gdiplus.h"

namespace Gdiplus {
namespace {

using winshim::internal::LayoutPtr;

// The three modes are drawn alike, with an ellipsis at the end of the text.
constexpr INT kEllipsisTrimmings[] = {StringTrimmingEllipsisCharacter, StringTrimmingEllipsisWord,
                                      StringTrimmingEllipsisPath};

// A layout for a layout rectangle, and where its logical box lands relative to the rectangle.
struct PlacedLayout {
  LayoutPtr layout;
  double x = 0;       // offset of the layout's origin from the rectangle's left
  double y = 0;       // and top
  double width = 0;   // logical box
  double height = 0;  // logical box, cut to whole lines when LineLimit asks
  double left = 0;    // logical box left relative to the layout origin
  int lines = 0;
};

// A negative length means that the text ends at its first zero unit, so such text must be
// terminated.
long TextLength(const WCHAR* text, INT length) {
  if (length >= 0) return length;
  long n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The result is negative when the content is larger than the space: 140 in 100 gives -20 centred
// and -40 at the far side, so centred text overflows both edges evenly.
double AlignedOffset(StringAlignment alignment, double space, double extent) {
  if (alignment == StringAlignmentCenter) return (space - extent) / 2;
  if (alignment == StringAlignmentFar) return space - extent;
  return 0;
}

// The height of the whole lines that fit in `limit`.
double WholeLinesHeight(PangoLayout* layout, double limit, int* lines) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  double fitted = 0;
  *lines = 0;
  // A pango layout has at least one line even for empty text, so the first pass has a line to
  // measure.
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    double bottom = (logical.y + logical.height) / static_cast<double>(PANGO_SCALE);
    if (bottom > limit + 1e-3) break;
    fitted = bottom;
    ++*lines;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return fitted;
}

// Lays the text out and works out its place relative to the rectangle. Of the rectangle only Width
// and Height are read, never X or Y, and LayoutCache relies on that when it reuses a result at
// another position.
PlacedLayout Place(PangoContext* context, const WCHAR* text, INT length, const Font* font,
                   const RectF& rect, const StringFormat* format) {
  static const StringFormat kDefault;
  if (format == nullptr) format = &kDefault;
  INT flags = format->GetFormatFlags();
  bool no_wrap = (flags & StringFormatFlagsNoWrap) != 0;
  bool ellipsis = std::find(std::begin(kEllipsisTrimmings), std::end(kEllipsisTrimmings),
                            format->GetTrimming()) != std::end(kEllipsisTrimmings);
  // A width of zero or less means no bound: the text breaks only at its own line ends.
  bool bounded_width = rect.Width > 0;

  PlacedLayout placed;
  placed.layout.reset(pango_layout_new(context));
  PangoLayout* layout = placed.layout.get();
  std::string utf8 = winshim::internal::Utf16ToUtf8(text, TextLength(text, length));
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  winshim::internal::FontDescriptionPtr description =
      winshim::internal::DescriptionFromLogFont(font->logfont());
  pango_layout_set_font_description(layout, description.get());
  winshim::internal::AttrListPtr attributes =
      winshim::internal::DecorationAttributes(font->logfont());
  if (attributes) pango_layout_set_attributes(layout, attributes.get());

  // Pango wraps as soon as it has a width, so unwrapped text without an ellipsis gets none and is
  // aligned by AlignedOffset below. An ellipsis needs a width even when wrapping is off, because
  // pango must know where to cut.
  bool pango_aligns = bounded_width && (!no_wrap || ellipsis);
  if (pango_aligns) {
    pango_layout_set_width(layout, static_cast<int>(rect.Width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (ellipsis) {
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      // Single-line: the first line of each paragraph; otherwise the lines that fit the height.
      pango_layout_set_height(
          layout, !no_wrap && rect.Height > 0 ? static_cast<int>(rect.Height * PANGO_SCALE) : -1);
    }
    PangoAlignment alignment = format->GetAlignment() == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                               : format->GetAlignment() == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                               : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout, alignment);
  }

  // When pango aligns, the indent shows up in the logical box: text 80 wide centred in 200 gives
  // left = 60 while x stays 0. The visible left edge is therefore x + left in both cases.
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  placed.left = logical.x / static_cast<double>(PANGO_SCALE);
  placed.width = logical.width / static_cast<double>(PANGO_SCALE);
  placed.height = logical.height / static_cast<double>(PANGO_SCALE);
  placed.lines = pango_layout_get_line_count(layout);
  // With LineLimit both the height and the line count cover just the lines that fit. Otherwise the
  // height is capped at the rectangle and the count still includes lines below it.
  if ((flags & StringFormatFlagsLineLimit) != 0 && rect.Height > 0) {
    placed.height = WholeLinesHeight(layout, rect.Height, &placed.lines);
  } else if (rect.Height > 0) {
    placed.height = std::min<double>(placed.height, rect.Height);
  }

  if (!pango_aligns) {
    placed.x = AlignedOffset(format->GetAlignment(), std::max<REAL>(rect.Width, 0), placed.width);
  }
  // Pango has no vertical alignment, so it is done here, after the height has its final value.
  // With a rectangle height of 0, centring places the text around Y: a height of 20 gives -10.
  placed.y =
      AlignedOffset(format->GetLineAlignment(), std::max<REAL>(rect.Height, 0), placed.height);
  return placed;
}

// Laying text out (itemising, shaping, breaking) costs more than drawing it, and a window paints
// the same texts again and again: the last layouts are kept, per thread, keyed by everything that
// shapes them. They are made on one context without a device transform, which is what every
// context of ours draws with (window origins are translations only).
class LayoutCache {
 public:
  static LayoutCache& ForThisThread() {
    thread_local LayoutCache cache;
    return cache;
  }

  // The reference points into the cache and holds until a later Get on the same thread evicts the
  // entry. Moving entries within the list does not invalidate it.
  const PlacedLayout& Get(const WCHAR* text, INT length, const Font* font, const RectF& rect,
                          const StringFormat* format) {
    std::u16string key_text(text, static_cast<size_t>(TextLength(text, length)));
    // A null format gets the key of a default StringFormat, matching the default that Place uses,
    // so both share one entry.
    StringFormat used = format != nullptr ? *format : StringFormat();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->text == key_text && Same(it->logfont, font->logfont()) && it->width == rect.Width &&
          it->height == rect.Height && SameFormat(it->format, used)) {
        // Relinks the entry at the front without copying it. The list thus stays in order of use,
        // and the entry dropped from the back is the one unused for longest.
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().placed;
      }
    }
    if (entries_.size() == kCapacity) entries_.pop_back();
    entries_.push_front(Entry{key_text, font->logfont(), rect.Width, rect.Height, used,
                              Place(context_.get(), text, length, font, rect, format)});
    return entries_.front().placed;
  }

 private:
  static constexpr size_t kCapacity = 64;

  struct Entry {
    std::u16string text;
    LOGFONTW logfont;
    REAL width;
    REAL height;
    StringFormat format;
    PlacedLayout placed;
  };

  // Compares the bytes after the face name's terminator as well, so equal fonts may miss each
  // other. That costs a new layout but does not return a wrong one.
  static bool Same(const LOGFONTW& a, const LOGFONTW& b) {
    return std::memcmp(&a, &b, sizeof(LOGFONTW)) == 0;
  }
  // These four properties are the ones Place reads. If Place comes to depend on another, it must
  // be compared here too, or a layout made for a different format would be returned.
  static bool SameFormat(const StringFormat& a, const StringFormat& b) {
    return a.GetFormatFlags() == b.GetFormatFlags() && a.GetAlignment() == b.GetAlignment() &&
           a.GetLineAlignment() == b.GetLineAlignment() && a.GetTrimming() == b.GetTrimming();
  }

  winshim::internal::ContextPtr context_ = winshim::internal::NewTextContext();
  std::list<Entry> entries_;
};

}  // namespace

Font::Font(HDC /*hdc*/, const LOGFONTW* logfont) {
  if (logfont == nullptr) {
    status_ = InvalidParameter;
    return;
  }
  logfont_ = *logfont;
}

Font::Font(HDC hdc) : logfont_(winshim::internal::SelectedLogFont(hdc)) {}

Font::Font(HDC hdc, HFONT font) {
  if (font == nullptr) {
    logfont_ = winshim::internal::SelectedLogFont(hdc);
    return;
  }
  logfont_ = winshim::internal::LogFontOf(font);
}

Status Font::GetLogFontW(const Graphics* /*graphics*/, LOGFONTW* logfont) const {
  if (logfont == nullptr) return InvalidParameter;
  *logfont = logfont_;
  return Ok;
}

REAL Font::GetSize() const {
  // The sign of lfHeight is ignored, so -16 and 16 both give 16. A height of 0 asks for the
  // default size and is reported as 12.
  return logfont_.lfHeight == 0 ? 12.0f : static_cast<REAL>(std::abs(logfont_.lfHeight));
}

INT Font::GetStyle() const {
  INT style = FontStyleRegular;
  // Weight is a scale, so anything from FW_BOLD upwards counts as bold and a semibold 600 does
  // not.
  if (logfont_.lfWeight >= FW_BOLD) style |= FontStyleBold;
  if (logfont_.lfItalic) style |= FontStyleItalic;
  if (logfont_.lfUnderline) style |= FontStyleUnderline;
  if (logfont_.lfStrikeOut) style |= FontStyleStrikeout;
  return style;
}

// One instance is built on first use, shared by all callers and kept until the process ends, so a
// caller must not delete it. Its flags turn off the clip to the rectangle in DrawString but keep
// the cut to whole lines.
const StringFormat* StringFormat::GenericTypographic() {
  static const StringFormat* const format = [] {
    auto* made = new StringFormat(StringFormatFlagsNoFitBlackBox | StringFormatFlagsLineLimit |
                                  StringFormatFlagsNoClip);
    made->SetTrimming(StringTrimmingNone);
    return made;
  }();
  return format;
}

const StringFormat* StringFormat::GenericDefault() {
  static const StringFormat* const format = new StringFormat();
  return format;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                            const StringFormat* format, const Brush* brush) {
  if (text == nullptr || font == nullptr || brush == nullptr) return InvalidParameter;
  winshim::internal::CairoPtr cr = winshim::internal::BeginDrawing(hdc_);
  if (!cr) return InvalidParameter;
  const PlacedLayout& placed = LayoutCache::ForThisThread().Get(text, length, font, layout, format);

  INT flags = format != nullptr ? format->GetFormatFlags() : 0;
  // A rectangle without a width or height is unbounded, and clipping to it would hide the whole
  // text.
  if ((flags & StringFormatFlagsNoClip) == 0 && layout.Width > 0 && layout.Height > 0) {
    cairo_rectangle(cr.get(), layout.X, layout.Y, layout.Width, layout.Height);
    cairo_clip(cr.get());
  }
  // This clip is intersected with the one above. It reaches 10000 units past both sides so that it
  // cuts only vertically. When no line fits, the height is 0 and nothing is drawn.
  if ((flags & StringFormatFlagsLineLimit) != 0 && layout.Height > 0) {
    // Only whole lines: cut below the last line that fits.
    cairo_rectangle(cr.get(), layout.X + placed.x + placed.left - 1e4, layout.Y + placed.y,
                    layout.Width + 2e4, placed.height);
    cairo_clip(cr.get());
  }
  Color color = brush->GetSourceColor();
  cairo_set_source_rgba(cr.get(), color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0,
                        color.GetA() / 255.0);
  // The left value is not added here, because pango applies its own indent when it draws the
  // layout.
  cairo_move_to(cr.get(), layout.X + placed.x, layout.Y + placed.y);
  pango_cairo_show_layout(cr.get(), placed.layout.get());
  // Cairo keeps the first error in the context, so one check at the end covers the calls before
  // it.
  return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS ? Ok : GenericError;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                               const StringFormat* format, RectF* bounds, INT* codepoints_fitted,
                               INT* lines_filled) const {
  if (text == nullptr || font == nullptr || bounds == nullptr) return InvalidParameter;
  // Uses the same cache as DrawString, so measuring a text and then drawing it with the same font,
  // size and format lays it out once.
  const PlacedLayout& placed = LayoutCache::ForThisThread().Get(text, length, font, layout, format);
  *bounds = RectF(static_cast<REAL>(layout.X + placed.x + placed.left),
                  static_cast<REAL>(layout.Y + placed.y), static_cast<REAL>(placed.width),
                  static_cast<REAL>(placed.height));
  if (codepoints_fitted != nullptr) *codepoints_fitted = static_cast<INT>(TextLength(text, length));
  if (lines_filled != nullptr) *lines_filled = placed.lines;
  return Ok;
}

}  // namespace Gdiplus
