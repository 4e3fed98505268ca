#include "ui/markup/control_factory.h"

#include <map>

#include "ui/core/control.h"

namespace ui {
namespace {

// Filled while the program's static objects are made, so it is made on first use.
std::map<std::u16string, ControlFactory::Maker>& Makers() {
  static auto* makers = new std::map<std::u16string, ControlFactory::Maker>();
  return *makers;
}

}  // namespace

bool ControlFactory::Register(const char16_t* name, Maker maker) {
  Makers().emplace(name, maker);
  return true;
}

Control* ControlFactory::Create(const std::u16string& name) {
  auto found = Makers().find(name);
  return found == Makers().end() ? nullptr : found->second();
}

}  // namespace ui

// The base control lives below the markup folder; its name is registered here.
UI_MARKUP_CONTROL(Control, new ::ui::Control())
