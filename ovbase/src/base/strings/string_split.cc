/*
 * Cuts a text view into pieces at separator bytes and returns views into the input rather than
 * copies, so the input's memory must outlive the result.
 */
#include "base/strings/string_split.h"

#include "base/strings/string_util.h"

namespace base {

std::vector<StringPiece> SplitStringPiece(StringPiece input, StringPiece separators,
                                          WhitespaceHandling whitespace, SplitResult result_type) {
  std::vector<StringPiece> result;
  if (input.empty()) return result;
  size_t start = 0;
  while (start != StringPiece::npos) {
    size_t end = separators.size() == 1 ? input.find(separators[0], start)
                                        : input.find_first_of(separators, start);
    StringPiece piece =
        end == StringPiece::npos ? input.substr(start) : input.substr(start, end - start);
    if (whitespace == TRIM_WHITESPACE) piece = TrimString(piece, kWhitespaceASCII, TRIM_ALL);
    if (result_type == SPLIT_WANT_ALL || !piece.empty()) result.push_back(piece);
    // The loop ends only after the last piece was handled. With "a," split at the comma, start
    // becomes 2, the input's length, so an empty final piece is still produced and kept under
    // SPLIT_WANT_ALL.
    start = end == StringPiece::npos ? StringPiece::npos : end + 1;
  }
  return result;
}

}  // namespace base
