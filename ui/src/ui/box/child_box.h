#pragma once

#include <string>

#include "ui/box/box.h"

namespace ui {

// A box whose content is built from another markup file ("xmlfile") when it is bound.
class ChildBox : public Box {
 public:
  void SetAttribute(const std::u16string& name, const std::u16string& value) override;
  // Builds the file (once parsed, then from the cache) and adds the result as the only child;
  // without a result the box is emptied.
  void Init() override;
  const std::u16string& GetChildXmlFile() const { return xml_file_; }

 private:
  std::u16string xml_file_;
};

}  // namespace ui
