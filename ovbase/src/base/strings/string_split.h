#pragma once

#include <vector>

#include "base/strings/string_piece.h"

namespace base {

enum WhitespaceHandling {
  KEEP_WHITESPACE = 0,
  TRIM_WHITESPACE = 1,
};

enum SplitResult {
  SPLIT_WANT_ALL = 0,
  SPLIT_WANT_NONEMPTY = 1,
};

// Splits at any byte of `separators`. An empty input gives no pieces.
std::vector<StringPiece> SplitStringPiece(StringPiece input, StringPiece separators,
                                          WhitespaceHandling whitespace, SplitResult result_type);

}  // namespace base
