#include "ui/box/child_box.h"

#include "ui/markup/control_factory.h"
#include "ui/markup/skin_build_scope.h"
#include "ui/resources/global_registry.h"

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
  // Child boxes inside the result are built while it is added: the file still counts as being
  // built then, so a child box of the same file is refused instead of recursing.
  SkinBuildScope scope(SkinBuildScope::FileKey(xml_file_));
  if (built && scope.entered()) {
    Add(built);
    return;
  }
  delete built;
  RemoveAll();
}

UI_MARKUP_CONTROL(ChildBox, new ChildBox())

}  // namespace ui
