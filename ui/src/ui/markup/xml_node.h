#pragma once

#include <cstdint>
#include <string>

namespace ui {

class XmlDocument;

// A value handle on one element of an XmlDocument. Its attributes are found on first use, into
// a fixed table: at most kMaxXmlAttributes of them are visible. A node must not outlive its
// document or a reload of it.
class XmlNode {
 public:
  static constexpr int kMaxXmlAttributes = 64;

  XmlNode() = default;
  XmlNode(XmlDocument* document, uint32_t position);

  bool Exists() const { return document_ != nullptr; }
  const char16_t* Name() const;
  XmlNode FirstChild() const;
  XmlNode NextSibling() const;
  bool HasChildNodes() const;

  int AttributeCount() const;
  // The name or the decoded value of the attribute at `index` in document order; "" when there
  // is none.
  const char16_t* AttributeName(int index) const;
  const char16_t* AttributeValue(int index) const;
  // The whole value of the first attribute named exactly `name`: a value cut to a buffer would
  // name another file, class or font.
  bool FindAttribute(const char16_t* name, std::u16string* value) const;

 private:
  void MapAttributes() const;

  uint32_t position_ = 0;
  XmlDocument* document_ = nullptr;
  mutable bool mapped_ = false;
  mutable int attribute_count_ = 0;
  mutable uint32_t attributes_[kMaxXmlAttributes][2] = {};  // name and value positions
};

}  // namespace ui
