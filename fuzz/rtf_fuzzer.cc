// RTF streamed into a rich edit (an agreement document): any bytes. The reader must stop within
// its limits, and what it gives must be consistent enough for the document to take it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textservices/rtf_reader.h"
#include "textservices/text_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace winshim::textservices;
  RtfReadResult read = ReadRtf(std::string_view(reinterpret_cast<const char*>(data), size));
  const StyledText& text = read.text;
  if (text.styles.size() != text.text.size()) __builtin_trap();
  size_t breaks = 0;
  for (char16_t unit : text.text) {
    if (unit == 0) __builtin_trap();
    breaks += unit == kParagraphEnd;
  }
  if (text.paragraph_alignments.size() != breaks) __builtin_trap();
  TextDocument document;
  document.Replace(0, 0, u"before after", kDefaultStyle);
  document.Replace(7, 7, text);
  if (document.ParagraphCount() != static_cast<int>(breaks) + 1) __builtin_trap();
  return 0;
}
