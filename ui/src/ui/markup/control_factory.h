// The controls the markup builder can make, by element name. Each control registers its own
// names in its own file (UI_MARKUP_CONTROL beside the control's code), so the builder names no
// control and a new control touches only its own folder.
#pragma once

#include <string>

namespace ui {

class Control;

class ControlFactory {
 public:
  using Maker = Control* (*)();

  ControlFactory() = delete;

  // Binds an element name (exact, case-sensitive) to a maker; the first binding of a name stays.
  // Returns true so that it can initialise a file-scope constant.
  static bool Register(const char16_t* name, Maker maker);
  // A new control for `name`, or null when no control registered it.
  static Control* Create(const std::u16string& name);
};

}  // namespace ui

#define UI_MARKUP_WIDE_(text) u##text
#define UI_MARKUP_WIDE(text) UI_MARKUP_WIDE_(text)

// Registers markup element NAME (an identifier, also the element's text) as making EXPRESSION,
// a new control. Used once per name in the control's .cc file, inside namespace ui; the library
// is linked whole, so each such file is kept even when nothing else refers to it.
#define UI_MARKUP_CONTROL(NAME, EXPRESSION)                                  \
  namespace {                                                                \
  const bool kMarkupControl##NAME = ::ui::ControlFactory::Register(          \
      UI_MARKUP_WIDE(#NAME), []() -> ::ui::Control* { return EXPRESSION; }); \
  }
