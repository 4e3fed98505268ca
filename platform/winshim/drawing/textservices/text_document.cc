/*
 * Edits text kept in three parallel parts: the units, one style index per unit, and one alignment
 * per paragraph, which is always one more than the number of CRs. Both Replace overloads prepare
 * their input and pass it to ReplaceUnits, which changes all three together so that these counts
 * hold.
 */
#include "textservices/text_document.h"

#include <glib.h>

#include <algorithm>

namespace winshim {
namespace textservices {

std::u16string NormalizeParagraphEnds(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    // Skips the LF of a CR LF pair, so "a\r\nb\nc" becomes "a\rb\rc".
    if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    out.push_back(unit == u'\n' ? kParagraphEnd : unit);
  }
  return out;
}

TextDocument::TextDocument() : alignments_{Alignment::kDefault} {}

int TextDocument::ParagraphOf(int pos) const {
  pos = std::clamp(pos, 0, Length());
  // Counts the CRs before the position: in "a\rb", 1 is still paragraph 0 and 2 is paragraph 1.
  return static_cast<int>(std::count(text_.begin(), text_.begin() + pos, kParagraphEnd));
}

void TextDocument::Replace(int start, int end, std::u16string_view text, StyleIndex style) {
  std::u16string normalized = NormalizeParagraphEnds(text);
  std::vector<StyleIndex> styles(normalized.size(), style);
  std::vector<Alignment> ends;
  for (char16_t unit : normalized)
    if (unit == kParagraphEnd) ends.push_back(Alignment::kDefault);
  ReplaceUnits(start, end, normalized, styles, ends, nullptr);
}

void TextDocument::Replace(int start, int end, const StyledText& insert) {
  // Indices of the inserted text refer to its own table, so each style is interned again in this
  // one.
  std::vector<StyleIndex> styles(insert.text.size());
  for (size_t i = 0; i < insert.text.size(); ++i)
    styles[i] = table_.Intern(insert.table.Get(insert.styles[i]));
  std::vector<Alignment> ends = insert.paragraph_alignments;
  size_t breaks = std::count(insert.text.begin(), insert.text.end(), kParagraphEnd);
  // Forces one alignment per CR, which ReplaceUnits relies on.
  ends.resize(breaks, Alignment::kDefault);
  ReplaceUnits(start, end, insert.text, styles, ends,
               insert.final_alignment ? &*insert.final_alignment : nullptr);
}

void TextDocument::ReplaceUnits(int start, int end, std::u16string_view text,
                                const std::vector<StyleIndex>& styles,
                                const std::vector<Alignment>& ends,
                                const Alignment* final_alignment) {
  start = std::clamp(start, 0, Length());
  end = std::clamp(end, start, Length());
  int first = ParagraphOf(start);
  int removed_breaks =
      static_cast<int>(std::count(text_.begin() + start, text_.begin() + end, kParagraphEnd));
  // The paragraph the replacement ends in keeps the alignment of the paragraph end it joins.
  Alignment closing = alignments_[first + removed_breaks];
  // Taken before the text changes, as the length does too.
  bool at_document_end = end == Length();
  text_.replace(start, end - start, text.data(), text.size());
  styles_.erase(styles_.begin() + start, styles_.begin() + end);
  styles_.insert(styles_.begin() + start, styles.begin(), styles.end());
  // Removing "\rb\r" from "a\rb\rc" drops all three alignments and puts back the third, for the
  // one paragraph left.
  alignments_.erase(alignments_.begin() + first, alignments_.begin() + first + removed_breaks + 1);
  std::vector<Alignment> added = ends;
  added.push_back(at_document_end && final_alignment ? *final_alignment : closing);
  alignments_.insert(alignments_.begin() + first, added.begin(), added.end());
}

StyleIndex TextDocument::StyleForInsertion(int pos) const {
  if (text_.empty()) return kDefaultStyle;
  // Continues the unit before, except at a paragraph's start, where the unit after decides. At the
  // end, after a CR, the CR's own style is used.
  if (pos > 0 && text_[pos - 1] != kParagraphEnd) return styles_[pos - 1];
  if (pos < Length()) return styles_[pos];
  return styles_[pos - 1];
}

bool TextDocument::IsWordUnit(int pos) const {
  if (pos < 0 || pos >= Length()) return false;
  char16_t unit = text_[pos];
  // Half of a surrogate pair cannot be classified alone, so both halves count as word units and
  // stay together.
  if (unit >= 0xD800 && unit <= 0xDFFF) return true;
  return g_unichar_isalnum(unit) || unit == u'_';
}

}  // namespace textservices
}  // namespace winshim
