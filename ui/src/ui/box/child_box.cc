#include "ui/box/child_box.h"

#include "ui/core/global_registry.h"

namespace ui {

void ChildBox::SetAttribute(const std::u16string& name, const std::u16string& value) {
  if (name == u"xmlfile")
    xml_file_ = value;
  else
    Box::SetAttribute(name, value);
}

void ChildBox::Init() {
  if (xml_file_.empty()) return;
  Control* built = GlobalRegistry::BuildCachedMarkup(xml_file_, CreateControlCallback());
  if (built)
    Add(built);
  else
    RemoveAll();
}

}  // namespace ui
