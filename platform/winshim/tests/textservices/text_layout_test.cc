// The layout of long paragraphs, which it lays out in pieces: every line, caret place, hit and
// line move agrees with one pango layout of the whole paragraph, and a paragraph of 100,000
// letters without a space lays out and draws as lines below each other.
#include "textservices/text_layout.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/utf.h"
#include "gdi/font_map.h"
#include "testing/dib_canvas.h"
#include "textservices/text_document.h"
#include "winshim/test.h"

namespace winshim {
namespace textservices {
namespace {

constexpr int kWrapWidth = 300;
constexpr int kTabPixels = 48;

// `pattern` repeated to `units` UTF-16 units, never ending inside a surrogate pair.
std::u16string Repeated(const std::u16string& pattern, size_t units) {
  std::u16string text;
  while (text.size() < units) text += pattern;
  text.resize(units);
  if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  return text;
}

LayoutSettings Wrapped() {
  LayoutSettings settings;
  settings.wrap_width = kWrapWidth;
  settings.view_width = kWrapWidth;
  settings.tab_pixels = kTabPixels;
  return settings;
}

// One pango layout of the whole paragraph, set up as the layout sets up each of its pieces, with
// the map from its bytes to the paragraph's units.
class WholeParagraph {
 public:
  explicit WholeParagraph(const std::u16string& text) : context_(internal::NewTextContext()) {
    for (size_t i = 0; i < text.size();) {
      std::uint32_t code_point = 0;
      size_t count = common::DecodeUtf16Sequence(text.data(), text.size(), i, &code_point);
      if (code_point == kLineBreak) code_point = 0x2028;
      common::AppendUtf8(code_point, &utf8_);
      unit_of_byte_.resize(utf8_.size(), static_cast<int>(i));
      i += count;
    }
    unit_of_byte_.resize(utf8_.size() + 1, static_cast<int>(text.size()));
    layout_.reset(pango_layout_new(context_.get()));
    LOGFONTW logfont{};
    logfont.lfHeight = -12;  // the default 9 points at 96 dots per inch
    logfont.lfWeight = FW_NORMAL;
    internal::FontDescriptionPtr font = internal::DescriptionFromLogFont(logfont);
    pango_layout_set_font_description(layout_.get(), font.get());
    pango_layout_set_text(layout_.get(), utf8_.data(), static_cast<int>(utf8_.size()));
    PangoTabArray* tabs = pango_tab_array_new(32, TRUE);
    for (int i = 0; i < 32; ++i) pango_tab_array_set_tab(tabs, i, PANGO_TAB_LEFT, (i + 1) * 48);
    pango_layout_set_tabs(layout_.get(), tabs);
    pango_tab_array_free(tabs);
    pango_layout_set_width(layout_.get(), kWrapWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
    PangoLayoutIter* iter = pango_layout_get_iter(layout_.get());
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      Row row;
      row.top = PANGO_PIXELS(logical.y);
      row.height = PANGO_PIXELS(logical.y + logical.height) - row.top;
      row.width = PANGO_PIXELS(logical.width);
      row.start = UnitOf(line->start_index);
      row.end = UnitOf(line->start_index + line->length);
      row.line = line;
      rows_.push_back(row);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }

  struct Row {
    int top = 0;
    int height = 0;
    int width = 0;
    int start = 0;  // units
    int end = 0;
    PangoLayoutLine* line = nullptr;
  };
  const std::vector<Row>& rows() const { return rows_; }
  int UnitOf(int byte) const { return unit_of_byte_[byte]; }
  // The first byte of the character `unit` is part of.
  int ByteOf(int unit) const {
    auto after = std::upper_bound(unit_of_byte_.begin(), unit_of_byte_.end(), unit);
    return static_cast<int>(std::lower_bound(unit_of_byte_.begin(), after, *(after - 1)) -
                            unit_of_byte_.begin());
  }

  // The caret's line and x (pixels) at `unit`.
  std::pair<int, int> Caret(int unit) const {
    int line = 0, x = 0;
    pango_layout_index_to_line_x(layout_.get(), ByteOf(unit), FALSE, &line, &x);
    return {line, PANGO_PIXELS(x)};
  }
  // The unit a click at `x` pixels on row `row` lands on.
  int Hit(size_t row, int x) const {
    int index = 0, trailing = 0;
    pango_layout_line_x_to_index(rows_[row].line, x * PANGO_SCALE, &index, &trailing);
    for (; trailing > 0 && index < static_cast<int>(utf8_.size()); --trailing)
      index = static_cast<int>(g_utf8_next_char(utf8_.data() + index) - utf8_.data());
    return UnitOf(index);
  }

 private:
  internal::ContextPtr context_;
  internal::LayoutPtr layout_;
  std::string utf8_;
  std::vector<int> unit_of_byte_;
  std::vector<Row> rows_;
};

class TextLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { winshim::test::UseBackend("headless"); }

  void LayOut(const std::u16string& text, const LayoutSettings& settings) {
    const int old_length = document_.Length();
    document_.Replace(0, old_length, text, kDefaultStyle);
    layout_.Configure(settings);
    layout_.OnReplace(document_, 0, old_length, document_.Length());
    layout_.Update(document_);
  }

  TextDocument document_;
  TextLayout layout_;
};

// A document names its faces (the font table of rich text) at any length: the face reaches the
// font map whole, not cut to the LF_FACESIZE units of a font record.
TEST(TextLayoutFaceTest, ADocumentsFaceReachesTheFontMapWhole) {
  LOGFONTW logfont{};
  logfont.lfHeight = -12;
  for (const size_t length : {LF_FACESIZE - 1, LF_FACESIZE, 4 * LF_FACESIZE}) {
    SCOPED_TRACE(length);
    const std::u16string face(length, u'f');
    internal::FontDescriptionPtr description = internal::DescriptionFromLogFont(logfont, face);
    EXPECT_EQ(std::string(pango_font_description_get_family(description.get())),
              std::string(length, 'f'));
  }
}

// Paragraphs several pieces long, of words, of one word, of ideographs, with tabs and forced line
// breaks, of right-to-left words and numbers, of characters outside the basic plane.
TEST_F(TextLayoutTest, ALongParagraphBreaksWhereOneLayoutOfItWould) {
  const struct Case {
    const char* what;
    std::u16string text;
  } cases[] = {
      {"words", Repeated(u"Terms of use: a licence, granted for personal use only; ", 6000)},
      {"one word", Repeated(u"abcdefghijklmnopqrstuvwxyz", 6000)},
      {"ideographs", Repeated(u"欢迎使用Orvale会议。本协议说明您的权利，", 6000)},
      {"tabs and line breaks",
       Repeated(u"col\tcolumn\ttwo words\vnext line of several words ", 6000)},
      {"right to left", Repeated(u"שלום עולם 12345 (מספר) ", 6000)},
      {"right to left with left-to-right words",
       u"1234 אבג " + Repeated(u"licence terms of use אבג ", 6000)},
      {"outside the basic plane", Repeated(u"\U0001F600\U0001F601 mixed \U00020000 text ", 6000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayOut(c.text, Wrapped());
    const WholeParagraph whole(c.text);
    const auto& rows = whole.rows();
    ASSERT_GT(rows.size(), 40u);
    const int last = static_cast<int>(rows.size()) - 1;
    EXPECT_EQ(layout_.Height(), rows[last].top + rows[last].height);
    int width = 0;
    for (const auto& row : rows) width = std::max(width, row.width);
    EXPECT_EQ(layout_.Width(), width);

    for (int r = 0; r <= last; ++r) {
      const auto& row = rows[r];
      SCOPED_TRACE("line " + std::to_string(r));
      const int y = row.top + row.height / 2;
      ASSERT_EQ(layout_.LineStart(row.start), row.start);
      const bool wrapped = r < last && row.end > row.start;
      EXPECT_EQ(layout_.LineEnd(row.start), wrapped ? row.end - 1 : row.end);
      for (int x : {-5, 1, row.width / 3, row.width - 1, kWrapWidth + 20})
        EXPECT_EQ(layout_.HitTest(x, y), whole.Hit(r, x)) << "x " << x;
      if (r < last) {
        EXPECT_EQ(layout_.MoveByLines(row.start, 0, 1), whole.Hit(r + 1, 0));
        EXPECT_EQ(layout_.MoveByLines(rows[r + 1].start, 0, -1), whole.Hit(r, 0));
      }
    }
    for (int unit = 0; unit <= document_.Length(); ++unit) {
      const auto [line, x] = whole.Caret(unit);
      const CaretPlace caret = layout_.Caret(unit);
      ASSERT_EQ(caret.y, rows[line].top) << "unit " << unit;
      ASSERT_EQ(caret.x, x) << "unit " << unit;
      ASSERT_EQ(caret.height, rows[line].height) << "unit " << unit;
    }
  }
}

// Edits within a long paragraph lay it out again as a whole; lines before and after stay put.
TEST_F(TextLayoutTest, EditsInALongParagraphKeepItsLinesAgreeing) {
  std::u16string text = u"before\r" + Repeated(u"abcdefghijklmnopqrstuvwxyz", 5000) + u"\rafter";
  LayOut(text, Wrapped());
  const int middle = 7 + 2500;
  document_.Replace(middle, middle + 10, u"two words ", kDefaultStyle);
  layout_.OnReplace(document_, middle, 10, 10);
  layout_.Update(document_);
  text.replace(middle, 10, u"two words ");
  const WholeParagraph whole(text.substr(7, 5000));
  const int first_line = layout_.Caret(0).height;
  for (const auto& row : whole.rows()) {
    EXPECT_EQ(layout_.LineStart(7 + row.start), 7 + row.start);
    EXPECT_EQ(layout_.Caret(7 + row.start).y, first_line + row.top);
  }
  const auto& last = whole.rows().back();
  EXPECT_EQ(layout_.Caret(static_cast<int>(text.size())).y, first_line + last.top + last.height);
}

// 100,000 letters without a space: laid out as lines below each other, each drawn in its own row,
// and a selection across many lines highlights every one of them.
TEST_F(TextLayoutTest, AHundredThousandLettersLayOutAsLinesBelowEachOther) {
  const std::u16string letters = Repeated(u"abcdefghijklmnopqrstuvwxyz", 100000);
  LayOut(letters, Wrapped());
  const int line = layout_.Caret(0).height;
  ASSERT_GT(line, 8);
  EXPECT_GT(layout_.Height(), 100000 * 4 / kWrapWidth * line) << "about 40 letters to a line";
  EXPECT_LE(layout_.Width(), kWrapWidth);
  EXPECT_EQ(layout_.Caret(100000).y + line, layout_.Height());
  EXPECT_EQ(layout_.HitTest(kWrapWidth + 5, layout_.Height() - 1), 100000);

  // A view 40 lines down the text: every line row has ink, a selection highlights each one.
  const int top = 40 * line;
  const int rows = 12;
  ov_testing::DibCanvas canvas(kWrapWidth, rows * line);
  cairo_t* cr = cairo_create(winshim::BitmapSurface(canvas.bitmap()));
  TextLayout::Selection selection{layout_.HitTest(0, top), layout_.HitTest(0, top + 10 * line),
                                  0xFF0000FFu};
  layout_.Draw(cr, 0, -top, top, top + rows * line, selection);
  cairo_destroy(cr);
  for (int row = 0; row < rows; ++row) {
    int ink = 0, highlight = 0;
    for (int y = row * line + 1; y < (row + 1) * line - 1; ++y) {
      for (int x = 0; x < kWrapWidth; ++x) {
        const std::uint32_t pixel = canvas.Pixel(x, y);
        if ((pixel >> 24) != 0 && (pixel & 0xFFFFFF) != 0x0000FF) ++ink;
        if (pixel == 0xFF0000FFu) ++highlight;
      }
    }
    EXPECT_GT(ink, 100) << "row " << row;
    if (row < 10) {
      EXPECT_GT(highlight, (line - 2) * kWrapWidth / 2) << "row " << row;
    } else {
      EXPECT_EQ(highlight, 0) << "row " << row;
    }
  }
}

}  // namespace
}  // namespace textservices
}  // namespace winshim
