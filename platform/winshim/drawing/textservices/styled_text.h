// Text with character styles and paragraph alignments, as the RTF reader makes it and the
// document keeps it. A paragraph ends in CR; U+000B is a line break inside a paragraph.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "winshim/wingdi.h"

namespace winshim {
namespace textservices {

constexpr char16_t kParagraphEnd = u'\r';
constexpr char16_t kLineBreak = u'\v';

// Every field left unset takes the host's default character format.
struct CharStyle {
  std::u16string face;   // empty: the default face
  int height_twips = 0;  // 0: the default height
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool has_color = false;
  COLORREF color = 0;  // 0x00BBGGRR, when has_color

  auto Key() const {
    return std::tie(face, height_twips, bold, italic, underline, has_color, color);
  }
  bool operator<(const CharStyle& other) const { return Key() < other.Key(); }
  bool operator==(const CharStyle& other) const { return Key() == other.Key(); }
};

enum class Alignment : std::uint8_t { kDefault, kLeft, kCenter, kRight, kJustify };

using StyleIndex = std::uint16_t;
// Style 0 is the host's default character format.
constexpr StyleIndex kDefaultStyle = 0;

// Styles interned by value; a table that is full gives the default style for anything new.
class StyleTable {
 public:
  StyleTable();
  StyleIndex Intern(const CharStyle& style);
  const CharStyle& Get(StyleIndex index) const { return styles_[index]; }
  bool IsDefault(StyleIndex index) const { return index == kDefaultStyle; }

 private:
  std::vector<CharStyle> styles_;
  std::map<CharStyle, StyleIndex> indices_;
};

struct StyledText {
  std::u16string text;
  std::vector<StyleIndex> styles;  // one per unit of `text`, into `table`
  StyleTable table;
  // One per CR of `text`: the alignment of the paragraph that CR ends.
  std::vector<Alignment> paragraph_alignments;
  // The alignment of the paragraph the text leaves open at its end, when it says one.
  std::optional<Alignment> final_alignment;
};

}  // namespace textservices
}  // namespace winshim
