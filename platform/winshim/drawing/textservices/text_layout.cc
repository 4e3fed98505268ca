#include "textservices/text_layout.h"

#include <algorithm>
#include <cmath>

#include "common/utf.h"

namespace winshim {
namespace textservices {
namespace {

constexpr int kTabStops = 32;
// A piece of a wrapped paragraph is laid out with about this many lines' worth of units (as
// many as the lines of the piece before held), at most kPieceUnits; doubled while they give no
// line to keep (a line wider than they fill). Pango's time for a piece grows with its lines
// times its units, so in a narrow view, where a line holds a letter or two, the pieces shrink.
constexpr int kPieceLines = 8;
constexpr int kPieceUnits = 1024;
// A piece keeps only lines that end this many units before the text it was given ends: where
// lines break near the end of that text can depend on the few characters after it.
constexpr int kPieceLookahead = 16;

int Pixels(int pango_units) { return PANGO_PIXELS(pango_units); }

// UTF-8 of a paragraph for pango, with the unit -> byte map: line breaks become U+2028, a mask
// stands for every character, a surrogate pair maps both its units to its first byte.
std::string ShapedText(std::u16string_view units, char16_t mask, std::vector<int>* byte_of_unit) {
  std::string utf8;
  byte_of_unit->assign(units.size() + 1, 0);
  size_t i = 0;
  while (i < units.size()) {
    std::uint32_t code_point = 0;
    size_t count = common::DecodeUtf16Sequence(units.data(), units.size(), i, &code_point);
    if (count == 0) {
      count = 1;
      code_point = common::kReplacementCharacter;
    }
    if (code_point == kLineBreak) code_point = 0x2028;
    if (mask != 0) code_point = mask;
    for (size_t k = 0; k < count; ++k) (*byte_of_unit)[i + k] = static_cast<int>(utf8.size());
    common::AppendUtf8(code_point, &utf8);
    i += count;
  }
  (*byte_of_unit)[units.size()] = static_cast<int>(utf8.size());
  return utf8;
}

}  // namespace

// A paragraph's text for pango, made once for all its pieces.
struct TextLayout::ParagraphText {
  int start = 0;  // first unit
  std::string utf8;
  std::vector<int> byte_of_unit;
  // That of its first strongly directed character.
  PangoDirection direction = PANGO_DIRECTION_NEUTRAL;
  StyleIndex end_style = kDefaultStyle;
};

TextLayout::TextLayout() : context_(internal::NewTextContext()) {}
TextLayout::~TextLayout() = default;

void TextLayout::Configure(const LayoutSettings& settings) {
  if (settings == settings_) return;
  settings_ = settings;
  fonts_.clear();
  all_dirty_ = true;
}

std::vector<TextLayout::Piece> TextLayout::Split(const TextDocument& document, int start,
                                                 int end) const {
  std::vector<Piece> paragraphs;
  const std::u16string& text = document.Text();
  int begin = start;
  for (int pos = start; pos <= end; ++pos) {
    if (pos == end || text[pos] == kParagraphEnd) {
      Piece paragraph;
      paragraph.start = begin;
      paragraph.length = pos - begin;
      paragraphs.push_back(std::move(paragraph));
      begin = pos + 1;
    }
  }
  return paragraphs;
}

void TextLayout::OnReplace(const TextDocument& document, int start, int removed, int inserted) {
  if (all_dirty_ || pieces_.empty()) {
    all_dirty_ = true;
    return;
  }
  // Whole paragraphs are laid out again: a piece's lines depend on where its paragraph's earlier
  // lines broke.
  int first = PieceAt(start);
  while (first > 0 && pieces_[first - 1].continues) --first;
  int last = PieceAt(start + removed);
  while (pieces_[last].continues) ++last;
  int delta = inserted - removed;
  int span_start = pieces_[first].start;
  int span_end = pieces_[last].start + pieces_[last].length + delta;
  std::vector<Piece> paragraphs = Split(document, span_start, span_end);
  pieces_.erase(pieces_.begin() + first, pieces_.begin() + last + 1);
  for (size_t i = first; i < pieces_.size(); ++i) pieces_[i].start += delta;
  pieces_.insert(pieces_.begin() + first, std::make_move_iterator(paragraphs.begin()),
                 std::make_move_iterator(paragraphs.end()));
  positions_dirty_ = true;
}

void TextLayout::Update(const TextDocument& document) {
  if (all_dirty_) {
    pieces_ = Split(document, 0, document.Length());
    all_dirty_ = false;
    positions_dirty_ = true;
  }
  bool unlaid =
      std::any_of(pieces_.begin(), pieces_.end(), [](const Piece& piece) { return !piece.layout; });
  if (unlaid) {
    std::vector<Piece> laid;
    laid.reserve(pieces_.size());
    int paragraph = 0;
    for (Piece& piece : pieces_) {
      if (piece.layout) {
        laid.push_back(std::move(piece));
      } else {
        LayOutParagraph(document, paragraph, piece, &laid);
      }
      if (!laid.back().continues) ++paragraph;
    }
    pieces_ = std::move(laid);
    positions_dirty_ = true;
  }
  if (!positions_dirty_) return;
  int y = 0;
  int width = 0;
  for (Piece& piece : pieces_) {
    piece.y = y;
    y += piece.height;
    for (const Line& line : piece.lines) width = std::max(width, line.x + line.width);
  }
  height_ = y;
  width_ = width;
  positions_dirty_ = false;
}

PangoContext* TextLayout::ContextFor(PangoDirection direction) {
  if (direction != PANGO_DIRECTION_LTR && direction != PANGO_DIRECTION_RTL) return context_.get();
  internal::ContextPtr& context = direction == PANGO_DIRECTION_RTL ? rtl_context_ : ltr_context_;
  if (!context) {
    context = internal::NewTextContext();
    pango_context_set_base_dir(context.get(), direction);
  }
  return context.get();
}

PangoFontDescription* TextLayout::FontFor(const TextDocument& document, StyleIndex style) {
  if (fonts_.size() <= style) fonts_.resize(style + 1);
  if (!fonts_[style]) {
    const BaseFormat& base = settings_.base;
    const CharStyle& own = document.Style(style);
    bool styled = settings_.rich && style != kDefaultStyle;
    LOGFONTW logfont{};
    const std::u16string& face = styled && !own.face.empty() ? own.face : base.face;
    int twips = styled && own.height_twips > 0 ? own.height_twips : base.height_twips;
    logfont.lfHeight = -std::max(1, (twips * settings_.dpi + 720) / 1440);
    logfont.lfWeight = (styled ? own.bold : base.bold) ? FW_BOLD : FW_NORMAL;
    logfont.lfItalic = (styled ? own.italic : base.italic) ? 1 : 0;
    fonts_[style] = internal::DescriptionFromLogFont(logfont, face);
  }
  return fonts_[style].get();
}

// The styles of the piece's units [piece.start, end).
PangoAttrList* TextLayout::Attributes(const TextDocument& document, const Piece& piece, int end) {
  PangoAttrList* list = pango_attr_list_new();
  int pos = piece.start;
  while (pos < end) {
    StyleIndex style = settings_.rich ? document.StyleAt(pos) : kDefaultStyle;
    int run_end = pos + 1;
    if (settings_.rich)
      while (run_end < end && document.StyleAt(run_end) == style) ++run_end;
    else
      run_end = end;
    const CharStyle& own = document.Style(style);
    bool styled = settings_.rich && style != kDefaultStyle;
    COLORREF color = styled && own.has_color ? own.color : settings_.base.color;
    bool underline = styled ? own.underline : settings_.base.underline;
    auto start_index = static_cast<guint>(piece.byte_of_unit[pos - piece.start]);
    auto end_index = static_cast<guint>(piece.byte_of_unit[run_end - piece.start]);
    auto add = [&](PangoAttribute* attribute) {
      attribute->start_index = start_index;
      attribute->end_index = end_index;
      pango_attr_list_insert(list, attribute);
    };
    add(pango_attr_font_desc_new(FontFor(document, style)));
    add(pango_attr_foreground_new(static_cast<guint16>((color & 0xFF) * 257),
                                  static_cast<guint16>(((color >> 8) & 0xFF) * 257),
                                  static_cast<guint16>(((color >> 16) & 0xFF) * 257)));
    if (underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pos = run_end;
  }
  return list;
}

double TextLayout::AlignmentFactor(const TextDocument& document, int index) const {
  Alignment alignment = settings_.rich && index < document.ParagraphCount()
                            ? document.ParagraphAlignment(index)
                            : Alignment::kDefault;
  if (alignment == Alignment::kDefault) alignment = settings_.base_alignment;
  switch (alignment) {
    case Alignment::kCenter:
      return 0.5;
    case Alignment::kRight:
      return 1.0;
    default:
      return 0.0;
  }
}

void TextLayout::LayOutParagraph(const TextDocument& document, int index, const Piece& paragraph,
                                 std::vector<Piece>* pieces) {
  ParagraphText text;
  text.start = paragraph.start;
  std::u16string_view units(document.Text().data() + paragraph.start, paragraph.length);
  text.utf8 = ShapedText(units, settings_.mask, &text.byte_of_unit);
  // What pango's own automatic direction finds in one layout of the paragraph.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  text.direction = pango_find_base_dir(text.utf8.data(), static_cast<int>(text.utf8.size()));
  G_GNUC_END_IGNORE_DEPRECATIONS
  // An empty paragraph still has the height of the font its end carries.
  int end = paragraph.start + paragraph.length;
  text.end_style =
      settings_.rich && end < document.Length() ? document.StyleAt(end) : kDefaultStyle;

  int from = paragraph.start;
  int top = 0;  // of the next piece in the paragraph, pango units
  for (int span = kPieceUnits;;) {
    if (settings_.wrap_width <= 0 || end - from <= span) {
      pieces->push_back(LayOut(document, index, text, from, end, top));
      return;
    }
    // Laid out to `to`, the piece keeps the lines before the last one that starts early enough
    // to be sure of its start; the next piece starts there.
    const int to = from + span;
    Piece piece = LayOut(document, index, text, from, to, top);
    const int sure = piece.byte_of_unit[to - kPieceLookahead - from];
    size_t kept = piece.lines.size();
    while (kept > 1 && piece.lines[kept - 1].start_byte > sure) --kept;
    if (kept <= 1) {
      span *= 2;  // no line break early enough: a longer piece
      continue;
    }
    --kept;
    piece.length = UnitOfByte(piece, piece.lines[kept].start_byte) - from;
    top = piece.lines[kept].paragraph_top;
    piece.continues = true;
    piece.lines.resize(kept);
    piece.height = piece.lines.back().top + piece.lines.back().height;
    from += piece.length;
    const int units_per_line = std::max(1, piece.length / static_cast<int>(kept));
    span = std::min(kPieceUnits, units_per_line * kPieceLines + kPieceLookahead);
    pieces->push_back(std::move(piece));
  }
}

// One layout of the paragraph's units [from, to), starting `paragraph_top` pango units below the
// paragraph's top, and every line it makes. Lines are placed in pixels rounded from their place
// in the paragraph, as in one layout of the whole paragraph, so pieces add up to its height.
TextLayout::Piece TextLayout::LayOut(const TextDocument& document, int index,
                                     const ParagraphText& text, int from, int to,
                                     int paragraph_top) {
  Piece piece;
  piece.start = from;
  piece.length = to - from;
  const int first_byte = text.byte_of_unit[from - text.start];
  const int end_byte = text.byte_of_unit[to - text.start];
  piece.byte_of_unit.assign(text.byte_of_unit.begin() + (from - text.start),
                            text.byte_of_unit.begin() + (to - text.start) + 1);
  for (int& byte : piece.byte_of_unit) byte -= first_byte;
  // Every piece in its paragraph's direction, which a piece after the first may not start with.
  PangoContext* context = ContextFor(text.direction);
  piece.layout.reset(pango_layout_new(context));
  PangoLayout* layout = piece.layout.get();
  if (context != context_.get()) pango_layout_set_auto_dir(layout, FALSE);
  pango_layout_set_font_description(layout, FontFor(document, text.end_style));
  pango_layout_set_text(layout, text.utf8.data() + first_byte, end_byte - first_byte);
  PangoAttrList* attributes = Attributes(document, piece, to);
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  PangoTabArray* tabs = pango_tab_array_new(kTabStops, TRUE);
  for (int i = 0; i < kTabStops; ++i)
    pango_tab_array_set_tab(tabs, i, PANGO_TAB_LEFT, (i + 1) * std::max(1, settings_.tab_pixels));
  pango_layout_set_tabs(layout, tabs);
  pango_tab_array_free(tabs);
  bool wrap = settings_.wrap_width > 0;
  if (wrap) {
    pango_layout_set_width(layout, settings_.wrap_width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    bool justify = settings_.rich && index < document.ParagraphCount() &&
                   document.ParagraphAlignment(index) == Alignment::kJustify;
    pango_layout_set_justify(layout, justify);
  }
  double factor = AlignmentFactor(document, index);
  int room = wrap ? settings_.wrap_width : settings_.view_width;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    PangoLayoutLine* pango_line = pango_layout_iter_get_line_readonly(iter);
    Line line;
    line.paragraph_top = paragraph_top + logical.y;
    const int top = Pixels(line.paragraph_top);
    line.top = top - Pixels(paragraph_top);
    line.height = Pixels(line.paragraph_top + logical.height) - top;
    line.baseline = Pixels(paragraph_top + pango_layout_iter_get_baseline(iter)) - top;
    line.width = Pixels(logical.width);
    line.x = static_cast<int>(std::lround(std::max(0, room - line.width) * factor));
    line.start_byte = pango_line->start_index;
    line.length_bytes = pango_line->length;
    piece.lines.push_back(line);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  piece.height = piece.lines.back().top + piece.lines.back().height;
  return piece;
}

int TextLayout::PieceAt(int pos) const {
  auto after = std::upper_bound(pieces_.begin(), pieces_.end(), pos,
                                [](int p, const Piece& piece) { return p < piece.start; });
  return std::max(0, static_cast<int>(after - pieces_.begin()) - 1);
}

int TextLayout::PieceAtY(int y) const {
  auto after = std::upper_bound(pieces_.begin(), pieces_.end(), y,
                                [](int v, const Piece& piece) { return v < piece.y; });
  return std::max(0, static_cast<int>(after - pieces_.begin()) - 1);
}

int TextLayout::LineOf(const Piece& piece, int pos) const {
  int byte = piece.byte_of_unit[std::clamp(pos - piece.start, 0, piece.length)];
  int line = 0;
  pango_layout_index_to_line_x(piece.layout.get(), byte, FALSE, &line, nullptr);
  return std::clamp(line, 0, static_cast<int>(piece.lines.size()) - 1);
}

int TextLayout::UnitOfByte(const Piece& piece, int byte) const {
  auto found = std::lower_bound(piece.byte_of_unit.begin(), piece.byte_of_unit.end(), byte);
  return piece.start + static_cast<int>(found - piece.byte_of_unit.begin());
}

CaretPlace TextLayout::Caret(int pos) const {
  const Piece& piece = pieces_[PieceAt(pos)];
  int byte = piece.byte_of_unit[std::clamp(pos - piece.start, 0, piece.length)];
  int line_index = 0, x = 0;
  pango_layout_index_to_line_x(piece.layout.get(), byte, FALSE, &line_index, &x);
  line_index = std::clamp(line_index, 0, static_cast<int>(piece.lines.size()) - 1);
  const Line& line = piece.lines[line_index];
  return CaretPlace{line.x + Pixels(x), piece.y + line.top, line.height};
}

int TextLayout::HitTest(int x, int y) const {
  if (pieces_.empty()) return 0;
  const Piece& piece = pieces_[PieceAtY(std::max(0, y))];
  int local_y = y - piece.y;
  size_t line_index = 0;
  while (line_index + 1 < piece.lines.size() && local_y >= piece.lines[line_index + 1].top)
    ++line_index;
  const Line& line = piece.lines[line_index];
  PangoLayoutLine* pango_line =
      pango_layout_get_line_readonly(piece.layout.get(), static_cast<int>(line_index));
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(pango_line, (x - line.x) * PANGO_SCALE, &index, &trailing);
  const char* text = pango_layout_get_text(piece.layout.get());
  for (; trailing > 0 && text[index] != 0; --trailing)
    index = static_cast<int>(g_utf8_next_char(text + index) - text);
  return std::min(UnitOfByte(piece, index), piece.start + piece.length);
}

int TextLayout::LineStart(int pos) const {
  const Piece& piece = pieces_[PieceAt(pos)];
  return UnitOfByte(piece, piece.lines[LineOf(piece, pos)].start_byte);
}

int TextLayout::LineEnd(int pos) const {
  const Piece& piece = pieces_[PieceAt(pos)];
  int line_index = LineOf(piece, pos);
  const Line& line = piece.lines[line_index];
  int end = UnitOfByte(piece, line.start_byte + line.length_bytes);
  // A wrapped line ends before the space it broke at, so the caret stays on it.
  bool wrapped = line_index + 1 < static_cast<int>(piece.lines.size()) || piece.continues;
  return wrapped && end > LineStart(pos) ? end - 1 : end;
}

int TextLayout::MoveByLines(int pos, int x, int lines) const {
  int piece_index = PieceAt(pos);
  int line_index = LineOf(pieces_[piece_index], pos);
  while (lines != 0) {
    if (lines > 0) {
      if (line_index + 1 < static_cast<int>(pieces_[piece_index].lines.size())) {
        ++line_index;
      } else if (piece_index + 1 < static_cast<int>(pieces_.size())) {
        ++piece_index;
        line_index = 0;
      } else {
        break;
      }
      --lines;
    } else {
      if (line_index > 0) {
        --line_index;
      } else if (piece_index > 0) {
        --piece_index;
        line_index = static_cast<int>(pieces_[piece_index].lines.size()) - 1;
      } else {
        break;
      }
      ++lines;
    }
  }
  const Piece& piece = pieces_[piece_index];
  const Line& line = piece.lines[line_index];
  return HitTest(x, piece.y + line.top + line.height / 2);
}

void TextLayout::Draw(cairo_t* cr, double x, double y, int top, int bottom,
                      const Selection& selection) {
  if (pieces_.empty()) return;
  for (size_t p = PieceAtY(std::max(0, top)); p < pieces_.size(); ++p) {
    const Piece& piece = pieces_[p];
    if (piece.y >= bottom) break;
    int piece_end = piece.start + piece.length;
    bool selected = selection.start < selection.end && selection.start <= piece_end &&
                    selection.end > piece.start;
    int select_from = 0, select_to = 0;
    if (selected) {
      // Ranges reach past the piece's ends as they would reach past its lines' ends in one layout
      // of the whole paragraph: to the edges of the view.
      const bool follows = p > 0 && pieces_[p - 1].continues;
      const int laid = static_cast<int>(piece.byte_of_unit.size()) - 1;
      select_from = selection.start < piece.start && follows
                        ? -1
                        : piece.byte_of_unit[std::max(selection.start, piece.start) - piece.start];
      select_to = piece.byte_of_unit[std::min(selection.end - piece.start, laid)];
    }
    for (size_t l = 0; l < piece.lines.size(); ++l) {
      const Line& line = piece.lines[l];
      double line_top = y + piece.y + line.top;
      if (piece.y + line.top + line.height <= top) continue;
      if (piece.y + line.top >= bottom) break;
      PangoLayoutLine* pango_line =
          pango_layout_get_line_readonly(piece.layout.get(), static_cast<int>(l));
      if (selected) {
        int* ranges = nullptr;
        int count = 0;
        pango_layout_line_get_x_ranges(pango_line, select_from, select_to, &ranges, &count);
        std::uint32_t argb = selection.argb;
        cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                              (argb & 0xFF) / 255.0, 1.0);
        for (int r = 0; r < count; ++r) {
          double left = x + line.x + ranges[2 * r] / static_cast<double>(PANGO_SCALE);
          double right = x + line.x + ranges[2 * r + 1] / static_cast<double>(PANGO_SCALE);
          cairo_rectangle(cr, std::floor(left), line_top, std::ceil(right) - std::floor(left),
                          line.height);
        }
        cairo_fill(cr);
        g_free(ranges);
      }
      cairo_move_to(cr, x + line.x, line_top + line.baseline);
      pango_cairo_show_layout_line(cr, pango_line);
    }
  }
}

}  // namespace textservices
}  // namespace winshim
