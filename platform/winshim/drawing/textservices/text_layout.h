// The document laid out with pango: paragraphs stacked from the top, each wrapped at the wrap
// width (or not at all), lines placed by their paragraph's alignment. A wrapped paragraph longer
// than a few lines' worth is laid out in pieces, one pango layout each, every piece ending at a
// line break one layout of the whole paragraph would make: pango wraps one layout in time
// quadratic in its length (it shapes the rest of a run again for each line), so a paragraph of
// 100,000 letters never finished as one layout. Positions are in layout pixels, (0, 0) being the
// top left of the text.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "gdi/font_map.h"
#include "textservices/text_document.h"

namespace winshim {
namespace textservices {

// The host's default character format, as the layout applies it.
struct BaseFormat {
  std::u16string face;
  int height_twips = 180;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  COLORREF color = 0;

  auto Key() const { return std::tie(face, height_twips, bold, italic, underline, color); }
  bool operator==(const BaseFormat& other) const { return Key() == other.Key(); }
};

struct LayoutSettings {
  bool rich = false;    // styles and alignments of the document apply
  int wrap_width = -1;  // pixels; negative: lines are not wrapped
  int view_width = 0;   // where unwrapped lines are aligned
  char16_t mask = 0;    // shown for every character when not 0 (passwords)
  BaseFormat base;
  Alignment base_alignment = Alignment::kLeft;
  int tab_pixels = 48;
  int dpi = 96;

  auto Key() const {
    return std::tie(rich, wrap_width, view_width, mask, base, base_alignment, tab_pixels, dpi);
  }
  bool operator==(const LayoutSettings& other) const { return Key() == other.Key(); }
  bool operator!=(const LayoutSettings& other) const { return !(*this == other); }
};

struct CaretPlace {
  int x = 0;
  int y = 0;
  int height = 0;
};

class TextLayout {
 public:
  TextLayout();
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  const LayoutSettings& Settings() const { return settings_; }
  // Lays everything out again when the settings differ.
  void Configure(const LayoutSettings& settings);
  // The document's [start, start + removed) became [start, start + inserted).
  void OnReplace(const TextDocument& document, int start, int removed, int inserted);
  // Lays out what changed; every query below needs it first.
  void Update(const TextDocument& document);

  int Height() const { return height_; }
  // The widest line, its alignment offset included.
  int Width() const { return width_; }

  CaretPlace Caret(int pos) const;
  int HitTest(int x, int y) const;
  int LineStart(int pos) const;
  int LineEnd(int pos) const;
  // The position `lines` lines above (negative) or below `pos`, nearest to `x`.
  int MoveByLines(int pos, int x, int lines) const;

  struct Selection {
    int start = 0;
    int end = 0;
    std::uint32_t argb = 0;  // highlight colour
  };
  // Draws the lines meeting layout rows [top, bottom) with the layout's origin at (x, y).
  void Draw(cairo_t* cr, double x, double y, int top, int bottom, const Selection& selection);

 private:
  struct Line {
    int top = 0;  // from the piece's top
    int height = 0;
    int paragraph_top = 0;  // from its paragraph's top, pango units
    int baseline = 0;
    int x = 0;  // alignment offset
    int width = 0;
    int start_byte = 0;
    int length_bytes = 0;
  };
  // A paragraph, or a run of its lines when it is laid out in pieces; not laid out while its
  // layout is null (then it holds a whole paragraph).
  struct Piece {
    int start = 0;                  // first unit
    int length = 0;                 // units it shows, its paragraph's CR not counted
    bool continues = false;         // its paragraph goes on in the next piece
    internal::LayoutPtr layout;     // may hold text past `length`: the lines it does not show
    std::vector<int> byte_of_unit;  // an entry for each unit the layout holds, and one past them
    std::vector<Line> lines;        // the lines it shows
    int y = 0;
    int height = 0;
  };
  struct ParagraphText;

  std::vector<Piece> Split(const TextDocument& document, int start, int end) const;
  void LayOutParagraph(const TextDocument& document, int index, const Piece& paragraph,
                       std::vector<Piece>* pieces);
  Piece LayOut(const TextDocument& document, int index, const ParagraphText& text, int from, int to,
               int paragraph_top);
  PangoContext* ContextFor(PangoDirection direction);
  PangoFontDescription* FontFor(const TextDocument& document, StyleIndex style);
  PangoAttrList* Attributes(const TextDocument& document, const Piece& piece, int end);
  int PieceAt(int pos) const;
  int PieceAtY(int y) const;
  int LineOf(const Piece& piece, int pos) const;
  int UnitOfByte(const Piece& piece, int byte) const;
  double AlignmentFactor(const TextDocument& document, int index) const;

  LayoutSettings settings_;
  internal::ContextPtr context_;
  // Contexts of one base direction (made on first use): every piece of a paragraph is laid out
  // in the paragraph's direction, which a piece after the first may not start with.
  internal::ContextPtr ltr_context_;
  internal::ContextPtr rtl_context_;
  std::vector<Piece> pieces_;
  bool all_dirty_ = true;
  bool positions_dirty_ = true;
  std::vector<internal::FontDescriptionPtr> fonts_;  // by style index, made on first use
  int height_ = 0;
  int width_ = 0;
};

}  // namespace textservices
}  // namespace winshim
