#include "textservices/text_layout.h"

#include <algorithm>
#include <cmath>

#include "common/utf.h"

namespace winshim {
namespace textservices {
namespace {

constexpr int kTabStops = 32;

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

TextLayout::TextLayout() : context_(internal::NewTextContext()) {}
TextLayout::~TextLayout() = default;

void TextLayout::Configure(const LayoutSettings& settings) {
  if (settings == settings_) return;
  settings_ = settings;
  fonts_.clear();
  all_dirty_ = true;
}

std::vector<TextLayout::Paragraph> TextLayout::Split(const TextDocument& document, int start,
                                                     int end) const {
  std::vector<Paragraph> pieces;
  const std::u16string& text = document.Text();
  int begin = start;
  for (int pos = start; pos <= end; ++pos) {
    if (pos == end || text[pos] == kParagraphEnd) {
      Paragraph paragraph;
      paragraph.start = begin;
      paragraph.length = pos - begin;
      pieces.push_back(std::move(paragraph));
      begin = pos + 1;
    }
  }
  return pieces;
}

void TextLayout::OnReplace(const TextDocument& document, int start, int removed, int inserted) {
  if (all_dirty_ || paragraphs_.empty()) {
    all_dirty_ = true;
    return;
  }
  int first = ParagraphAt(start);
  int last = ParagraphAt(start + removed);
  int delta = inserted - removed;
  int span_start = paragraphs_[first].start;
  int span_end = paragraphs_[last].start + paragraphs_[last].length + delta;
  std::vector<Paragraph> pieces = Split(document, span_start, span_end);
  paragraphs_.erase(paragraphs_.begin() + first, paragraphs_.begin() + last + 1);
  for (size_t i = first; i < paragraphs_.size(); ++i) paragraphs_[i].start += delta;
  paragraphs_.insert(paragraphs_.begin() + first, std::make_move_iterator(pieces.begin()),
                     std::make_move_iterator(pieces.end()));
  positions_dirty_ = true;
}

void TextLayout::Update(const TextDocument& document) {
  if (all_dirty_) {
    paragraphs_ = Split(document, 0, document.Length());
    all_dirty_ = false;
    positions_dirty_ = true;
  }
  for (size_t i = 0; i < paragraphs_.size(); ++i) {
    if (!paragraphs_[i].layout) {
      Build(document, static_cast<int>(i), &paragraphs_[i]);
      positions_dirty_ = true;
    }
  }
  if (!positions_dirty_) return;
  int y = 0;
  int width = 0;
  for (Paragraph& paragraph : paragraphs_) {
    paragraph.y = y;
    y += paragraph.height;
    for (const Line& line : paragraph.lines) width = std::max(width, line.x + line.width);
  }
  height_ = y;
  width_ = width;
  positions_dirty_ = false;
}

PangoFontDescription* TextLayout::FontFor(const TextDocument& document, StyleIndex style) {
  if (fonts_.size() <= style) fonts_.resize(style + 1);
  if (!fonts_[style]) {
    const BaseFormat& base = settings_.base;
    const CharStyle& own = document.Style(style);
    bool styled = settings_.rich && style != kDefaultStyle;
    LOGFONTW logfont{};
    const std::u16string& face = styled && !own.face.empty() ? own.face : base.face;
    face.copy(logfont.lfFaceName, LF_FACESIZE - 1);
    int twips = styled && own.height_twips > 0 ? own.height_twips : base.height_twips;
    logfont.lfHeight = -std::max(1, (twips * settings_.dpi + 720) / 1440);
    logfont.lfWeight = (styled ? own.bold : base.bold) ? FW_BOLD : FW_NORMAL;
    logfont.lfItalic = (styled ? own.italic : base.italic) ? 1 : 0;
    fonts_[style] = internal::DescriptionFromLogFont(logfont);
  }
  return fonts_[style].get();
}

PangoAttrList* TextLayout::Attributes(const TextDocument& document, const Paragraph& paragraph) {
  PangoAttrList* list = pango_attr_list_new();
  int end = paragraph.start + paragraph.length;
  int pos = paragraph.start;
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
    auto start_index = static_cast<guint>(paragraph.byte_of_unit[pos - paragraph.start]);
    auto end_index = static_cast<guint>(paragraph.byte_of_unit[run_end - paragraph.start]);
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

void TextLayout::Build(const TextDocument& document, int index, Paragraph* paragraph) {
  std::u16string_view units(document.Text().data() + paragraph->start, paragraph->length);
  std::string utf8 = ShapedText(units, settings_.mask, &paragraph->byte_of_unit);
  paragraph->layout.reset(pango_layout_new(context_.get()));
  PangoLayout* layout = paragraph->layout.get();
  // An empty paragraph still has the height of the font its end carries.
  int end = paragraph->start + paragraph->length;
  StyleIndex end_style =
      settings_.rich && end < document.Length() ? document.StyleAt(end) : kDefaultStyle;
  pango_layout_set_font_description(layout, FontFor(document, end_style));
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  PangoAttrList* attributes = Attributes(document, *paragraph);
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
  paragraph->lines.clear();
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    PangoLayoutLine* pango_line = pango_layout_iter_get_line_readonly(iter);
    Line line;
    line.top = Pixels(logical.y);
    line.height = Pixels(logical.y + logical.height) - line.top;
    line.baseline = Pixels(pango_layout_iter_get_baseline(iter)) - line.top;
    line.width = Pixels(logical.width);
    line.x = static_cast<int>(std::lround(std::max(0, room - line.width) * factor));
    line.start_byte = pango_line->start_index;
    line.length_bytes = pango_line->length;
    paragraph->lines.push_back(line);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  paragraph->height = paragraph->lines.back().top + paragraph->lines.back().height;
}

int TextLayout::ParagraphAt(int pos) const {
  auto after =
      std::upper_bound(paragraphs_.begin(), paragraphs_.end(), pos,
                       [](int p, const Paragraph& paragraph) { return p < paragraph.start; });
  return std::max(0, static_cast<int>(after - paragraphs_.begin()) - 1);
}

int TextLayout::ParagraphAtY(int y) const {
  auto after = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), y,
                                [](int v, const Paragraph& paragraph) { return v < paragraph.y; });
  return std::max(0, static_cast<int>(after - paragraphs_.begin()) - 1);
}

int TextLayout::LineOf(const Paragraph& paragraph, int pos) const {
  int byte = paragraph.byte_of_unit[std::clamp(pos - paragraph.start, 0, paragraph.length)];
  int line = 0;
  pango_layout_index_to_line_x(paragraph.layout.get(), byte, FALSE, &line, nullptr);
  return std::clamp(line, 0, static_cast<int>(paragraph.lines.size()) - 1);
}

int TextLayout::UnitOfByte(const Paragraph& paragraph, int byte) const {
  auto found = std::lower_bound(paragraph.byte_of_unit.begin(), paragraph.byte_of_unit.end(), byte);
  return paragraph.start + static_cast<int>(found - paragraph.byte_of_unit.begin());
}

CaretPlace TextLayout::Caret(int pos) const {
  const Paragraph& paragraph = paragraphs_[ParagraphAt(pos)];
  int byte = paragraph.byte_of_unit[std::clamp(pos - paragraph.start, 0, paragraph.length)];
  int line_index = 0, x = 0;
  pango_layout_index_to_line_x(paragraph.layout.get(), byte, FALSE, &line_index, &x);
  line_index = std::clamp(line_index, 0, static_cast<int>(paragraph.lines.size()) - 1);
  const Line& line = paragraph.lines[line_index];
  return CaretPlace{line.x + Pixels(x), paragraph.y + line.top, line.height};
}

int TextLayout::HitTest(int x, int y) const {
  if (paragraphs_.empty()) return 0;
  const Paragraph& paragraph = paragraphs_[ParagraphAtY(std::max(0, y))];
  int local_y = y - paragraph.y;
  size_t line_index = 0;
  while (line_index + 1 < paragraph.lines.size() && local_y >= paragraph.lines[line_index + 1].top)
    ++line_index;
  const Line& line = paragraph.lines[line_index];
  PangoLayoutLine* pango_line =
      pango_layout_get_line_readonly(paragraph.layout.get(), static_cast<int>(line_index));
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(pango_line, (x - line.x) * PANGO_SCALE, &index, &trailing);
  const char* text = pango_layout_get_text(paragraph.layout.get());
  for (; trailing > 0 && text[index] != 0; --trailing)
    index = static_cast<int>(g_utf8_next_char(text + index) - text);
  return std::min(UnitOfByte(paragraph, index), paragraph.start + paragraph.length);
}

int TextLayout::LineStart(int pos) const {
  const Paragraph& paragraph = paragraphs_[ParagraphAt(pos)];
  return UnitOfByte(paragraph, paragraph.lines[LineOf(paragraph, pos)].start_byte);
}

int TextLayout::LineEnd(int pos) const {
  const Paragraph& paragraph = paragraphs_[ParagraphAt(pos)];
  int line_index = LineOf(paragraph, pos);
  const Line& line = paragraph.lines[line_index];
  int end = UnitOfByte(paragraph, line.start_byte + line.length_bytes);
  // A wrapped line ends before the space it broke at, so the caret stays on it.
  bool wrapped = line_index + 1 < static_cast<int>(paragraph.lines.size());
  return wrapped && end > LineStart(pos) ? end - 1 : end;
}

int TextLayout::MoveByLines(int pos, int x, int lines) const {
  int paragraph_index = ParagraphAt(pos);
  int line_index = LineOf(paragraphs_[paragraph_index], pos);
  while (lines != 0) {
    if (lines > 0) {
      if (line_index + 1 < static_cast<int>(paragraphs_[paragraph_index].lines.size())) {
        ++line_index;
      } else if (paragraph_index + 1 < static_cast<int>(paragraphs_.size())) {
        ++paragraph_index;
        line_index = 0;
      } else {
        break;
      }
      --lines;
    } else {
      if (line_index > 0) {
        --line_index;
      } else if (paragraph_index > 0) {
        --paragraph_index;
        line_index = static_cast<int>(paragraphs_[paragraph_index].lines.size()) - 1;
      } else {
        break;
      }
      ++lines;
    }
  }
  const Paragraph& paragraph = paragraphs_[paragraph_index];
  const Line& line = paragraph.lines[line_index];
  int hit = HitTest(x, paragraph.y + line.top + line.height / 2);
  return hit;
}

void TextLayout::Draw(cairo_t* cr, double x, double y, int top, int bottom,
                      const Selection& selection) {
  if (paragraphs_.empty()) return;
  for (size_t p = ParagraphAtY(std::max(0, top)); p < paragraphs_.size(); ++p) {
    const Paragraph& paragraph = paragraphs_[p];
    if (paragraph.y >= bottom) break;
    int paragraph_end = paragraph.start + paragraph.length;
    bool selected = selection.start < selection.end && selection.start <= paragraph_end &&
                    selection.end > paragraph.start;
    int select_from = 0, select_to = 0;
    if (selected) {
      select_from =
          paragraph.byte_of_unit[std::max(selection.start, paragraph.start) - paragraph.start];
      select_to = paragraph.byte_of_unit[std::min(selection.end, paragraph_end) - paragraph.start];
    }
    for (size_t l = 0; l < paragraph.lines.size(); ++l) {
      const Line& line = paragraph.lines[l];
      double line_top = y + paragraph.y + line.top;
      if (paragraph.y + line.top + line.height <= top) continue;
      if (paragraph.y + line.top >= bottom) break;
      PangoLayoutLine* pango_line =
          pango_layout_get_line_readonly(paragraph.layout.get(), static_cast<int>(l));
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
