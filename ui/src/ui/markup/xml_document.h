#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/markup/xml_node.h"

namespace ui {

// Reads skin markup: the whole text is held as one UTF-16 buffer and parsed in place into a flat
// table of element records that hold offsets into it. Elements, attributes in double quotes, the
// five named entities, comments and processing instructions (skipped), and text content before
// the first child element. Nesting deeper than kMaxXmlNesting levels is refused.
class XmlDocument {
 public:
  static constexpr size_t kMaxFileSize = 4194304;
  static constexpr int kMaxXmlNesting = 256;

  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Parses a copy of `text` (a leading U+FEFF byte-order mark is skipped).
  bool LoadText(const char16_t* text);
  // Reads and parses a UTF-8 file; a relative path is taken from the resource root.
  bool LoadFile(const std::u16string& path);

  // Element 1; an invalid node when the document holds no element.
  XmlNode Root();

  // The last failure: its message and the markup at that point (empty for file errors).
  const std::u16string& ErrorMessage() const { return error_message_; }
  const std::u16string& ErrorLocation() const { return error_location_; }

  // The characters of the text loaded; 0 when nothing is loaded (or it did not parse).
  size_t TextSize() const { return text_.empty() ? 0 : text_.size() - 1; }
  // The number of element records in use, the reserved record 0 included.
  uint32_t ElementCount() const { return static_cast<uint32_t>(elements_.size()); }

 private:
  friend class XmlNode;

  struct Element {
    uint32_t start;   // the element's name
    uint32_t child;   // first child, 0 = none
    uint32_t next;    // next sibling, 0 = none
    uint32_t parent;  // 0 for a top-level element
    uint32_t data;    // '/' of "/>", else the content just after '>'
  };

  void Release();
  bool ParseOwnedText();
  uint32_t ReserveElement();
  bool ParseLevel(size_t* pos, uint32_t parent, int depth);
  bool ParseAttributes(size_t* pos);
  void Decode(size_t* pos, size_t* dest, char16_t end);
  bool Fail(const char16_t* message, size_t pos);
  bool FailFile(const char16_t* message);

  char16_t At(size_t pos) const { return pos < text_.size() ? text_[pos] : 0; }
  size_t SkipWhitespace(size_t pos) const;
  size_t SkipName(size_t pos) const;
  size_t TextLength(size_t pos) const;

  std::vector<char16_t> text_;  // ends with a NUL; empty when nothing is loaded
  std::vector<Element> elements_;
  std::u16string error_message_;
  std::u16string error_location_;
};

}  // namespace ui
