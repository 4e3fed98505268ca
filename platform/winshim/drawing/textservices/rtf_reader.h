// Reads the RTF subset agreement documents use into styled text: groups, the font and colour
// tables, bold, italic, underline, sizes, colours, paragraphs and their alignment, \u with its
// fallback count, \'hh in the document's (or the font's) code page, \par, \line, \tab, a few
// typographic symbols and field results; other destinations are skipped. The reader keeps its
// own stack of groups (no recursion) and never reads past the bytes it is given.
#pragma once

#include <string>
#include <string_view>

#include "textservices/styled_text.h"

namespace winshim {
namespace textservices {

constexpr int kMaxRtfGroupDepth = 1024;

struct RtfReadResult {
  StyledText text;
  // Empty for a well-formed document. Otherwise why reading stopped; `text` holds what was read
  // up to there (nothing when the bytes are not RTF at all).
  std::string error;
};

RtfReadResult ReadRtf(std::string_view bytes);

}  // namespace textservices
}  // namespace winshim
