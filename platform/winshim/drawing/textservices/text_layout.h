// The document laid out with pango: one layout per paragraph, stacked from the top, each
// wrapped at the wrap width (or not at all), lines placed by their paragraph's alignment.
// Positions are in layout pixels, (0, 0) being the top left of the text.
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
    int top = 0;  // from the paragraph's top
    int height = 0;
    int baseline = 0;
    int x = 0;  // alignment offset
    int width = 0;
    int start_byte = 0;
    int length_bytes = 0;
  };
  struct Paragraph {
    int start = 0;   // first unit
    int length = 0;  // units, its CR not counted
    internal::LayoutPtr layout;
    std::vector<int> byte_of_unit;  // length + 1 entries
    std::vector<Line> lines;
    int y = 0;
    int height = 0;
  };

  std::vector<Paragraph> Split(const TextDocument& document, int start, int end) const;
  void Build(const TextDocument& document, int index, Paragraph* paragraph);
  PangoFontDescription* FontFor(const TextDocument& document, StyleIndex style);
  PangoAttrList* Attributes(const TextDocument& document, const Paragraph& paragraph);
  int ParagraphAt(int pos) const;
  int ParagraphAtY(int y) const;
  int LineOf(const Paragraph& paragraph, int pos) const;
  int UnitOfByte(const Paragraph& paragraph, int byte) const;
  double AlignmentFactor(const TextDocument& document, int index) const;

  LayoutSettings settings_;
  internal::ContextPtr context_;
  std::vector<Paragraph> paragraphs_;
  bool all_dirty_ = true;
  bool positions_dirty_ = true;
  std::vector<internal::FontDescriptionPtr> fonts_;  // by style index, made on first use
  int height_ = 0;
  int width_ = 0;
};

}  // namespace textservices
}  // namespace winshim
