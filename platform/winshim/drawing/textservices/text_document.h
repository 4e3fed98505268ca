// The text of the engine: UTF-16 units, paragraphs ending in CR (the last paragraph has none), a
// style per unit and an alignment per paragraph.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textservices/styled_text.h"

namespace winshim {
namespace textservices {

class TextDocument {
 public:
  TextDocument();

  int Length() const { return static_cast<int>(text_.size()); }
  const std::u16string& Text() const { return text_; }
  std::u16string Slice(int start, int end) const { return text_.substr(start, end - start); }
  StyleIndex StyleAt(int pos) const { return styles_[pos]; }
  const CharStyle& Style(StyleIndex index) const { return table_.Get(index); }

  int ParagraphCount() const { return static_cast<int>(alignments_.size()); }
  Alignment ParagraphAlignment(int paragraph) const { return alignments_[paragraph]; }
  // The paragraph holding `pos` (a position on a CR belongs to the paragraph that CR ends).
  int ParagraphOf(int pos) const;

  // Replaces [start, end) with plain text in one style; CR LF and LF become CR.
  void Replace(int start, int end, std::u16string_view text, StyleIndex style);
  // Replaces [start, end) with styled text; its styles and alignments come along.
  void Replace(int start, int end, const StyledText& insert);

  // The style text typed at `pos` takes: that of the unit before it, else the one after it.
  StyleIndex StyleForInsertion(int pos) const;

  // Word boundaries for double clicks and Ctrl+arrows.
  bool IsWordUnit(int pos) const;

 private:
  void ReplaceUnits(int start, int end, std::u16string_view text,
                    const std::vector<StyleIndex>& styles, const std::vector<Alignment>& ends,
                    const Alignment* final_alignment);

  std::u16string text_;
  std::vector<StyleIndex> styles_;
  std::vector<Alignment> alignments_;  // one per paragraph
  StyleTable table_;
};

// CR LF and LF become CR.
std::u16string NormalizeParagraphEnds(std::u16string_view text);

}  // namespace textservices
}  // namespace winshim
