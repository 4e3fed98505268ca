// Skin markup parser: arbitrary text, as UTF-8 (first byte even) or as raw UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/markup/xml_document.h"
#include "ui/utils/ui_string_util.h"

namespace {

// Touches every node and attribute a builder could read.
void Walk(ui::XmlNode node, int depth) {
  for (int siblings = 0; node.Exists() && siblings < 10000; node = node.NextSibling(), ++siblings) {
    std::u16string name(node.Name());
    const int count = node.AttributeCount();
    // Runs one index past the last attribute: with two attributes it asks for 0, 1 and 2, so the
    // out-of-range read is tried too.
    for (int i = 0; i <= count; ++i) {
      std::u16string attribute(node.AttributeName(i));
      std::u16string value(node.AttributeValue(i));
      std::u16string found;
      node.FindAttribute(attribute.c_str(), &found);
    }
    // The root is walked at depth 1, so recursion stops at kMaxXmlNesting + 1 however deep the
    // tree is.
    if (node.HasChildNodes() && depth < ui::XmlDocument::kMaxXmlNesting + 1) {
      Walk(node.FirstChild(), depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::u16string text;
  if ((data[0] & 1) == 0) {
    text = ui::Utf8ToWideReplacing(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    // Low byte first: 0x41 0x00 gives 0x0041. A last byte without a partner is dropped.
    for (size_t i = 1; i + 1 < size; i += 2) {
      text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
  }
  ui::XmlDocument document;
  // No length goes with the pointer, so a zero unit inside the input ends the text.
  if (document.LoadText(text.c_str())) {
    Walk(document.Root(), 1);
  } else {
    std::u16string message = document.ErrorMessage();
    std::u16string location = document.ErrorLocation();
  }
  return 0;
}
