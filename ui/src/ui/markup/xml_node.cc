/*
 * Walks the element records of a parsed document through light handles, each a document pointer
 * plus a record index. Child and sibling steps read the index in the record and return a fresh
 * handle, empty when it is 0. Attribute calls first run one scan of the opening tag, whose result
 * stays cached in the node as buffer positions. Returned text points into the document's own
 * buffer.
 */
#include "ui/markup/xml_node.h"

#include "ui/markup/xml_document.h"

namespace ui {

XmlNode::XmlNode(XmlDocument* document, uint32_t position)
    : position_(position), document_(document) {}

const char16_t* XmlNode::Name() const {
  if (document_ == nullptr) return u"";
  return document_->text_.data() + document_->elements_[position_].start;
}

XmlNode XmlNode::FirstChild() const {
  if (document_ == nullptr) return XmlNode();
  const uint32_t child = document_->elements_[position_].child;
  return child == 0 ? XmlNode() : XmlNode(document_, child);
}

XmlNode XmlNode::NextSibling() const {
  if (document_ == nullptr) return XmlNode();
  const uint32_t next = document_->elements_[position_].next;
  return next == 0 ? XmlNode() : XmlNode(document_, next);
}

bool XmlNode::HasChildNodes() const {
  return document_ != nullptr && document_->elements_[position_].child != 0;
}

void XmlNode::MapAttributes() const {
  if (mapped_ || document_ == nullptr) return;
  // Set before the walk, so a walk that stops early keeps the pairs found so far and is not
  // repeated.
  mapped_ = true;
  const XmlDocument& doc = *document_;
  const XmlDocument::Element& element = doc.elements_[position_];
  size_t p = element.start;
  // Steps over the element name and its one-character terminator. For <a b="c"/>, start is 1, so p
  // becomes 3; the name b is at 3, the quote at 5, the value at 6, and the next p, 8, equals data
  // and ends the loop.
  p += doc.TextLength(p) + 1;
  const size_t end = element.data;
  while (p < end) {
    p = doc.SkipWhitespace(p);
    if (p >= end) break;
    const size_t name = p;
    p += doc.TextLength(p) + 1;
    p = doc.SkipWhitespace(p);
    if (doc.At(p) != u'"') break;
    ++p;
    if (p >= end) break;
    attributes_[attribute_count_][0] = static_cast<uint32_t>(name);
    attributes_[attribute_count_][1] = static_cast<uint32_t>(p);
    if (++attribute_count_ >= kMaxXmlAttributes) break;
    p += doc.TextLength(p) + 1;
  }
}

int XmlNode::AttributeCount() const {
  MapAttributes();
  return attribute_count_;
}

const char16_t* XmlNode::AttributeName(int index) const {
  MapAttributes();
  if (index < 0 || index >= attribute_count_) return u"";
  return document_->text_.data() + attributes_[index][0];
}

const char16_t* XmlNode::AttributeValue(int index) const {
  MapAttributes();
  if (index < 0 || index >= attribute_count_) return u"";
  return document_->text_.data() + attributes_[index][1];
}

bool XmlNode::FindAttribute(const char16_t* name, std::u16string* value) const {
  MapAttributes();
  // A null name must be caught before the string view, which would read through it.
  if (name == nullptr) return false;
  const std::u16string_view wanted(name);
  for (int i = 0; i < attribute_count_; ++i) {
    if (wanted == std::u16string_view(document_->text_.data() + attributes_[i][0])) {
      const std::u16string_view found(document_->text_.data() + attributes_[i][1]);
      if (value != nullptr) value->assign(found);
      return true;
    }
  }
  return false;
}

}  // namespace ui
