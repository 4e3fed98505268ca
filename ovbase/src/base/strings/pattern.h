#pragma once

#include <cstddef>

#include "base/strings/string_piece.h"

namespace base {

// Whether the whole UTF-8 `text` matches `pattern`: "*" stands for any run of characters, "?" for
// zero or one character, and "\" takes the next pattern character literally (a final lone "\"
// stands for nothing). Bytes that are not UTF-8 match only a wildcard. Patterns nesting more than
// 16 wildcards deep do not match.
bool MatchPattern(StringPiece text, StringPiece pattern);

}  // namespace base
