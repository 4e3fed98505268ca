// Attribute classes: a class name stands for an attribute list, which may itself name classes
// through its own "class" attribute.
#pragma once

#include <string>
#include <vector>

namespace ui {

class Window;

// The attribute list a class name stands for: the global table first, then, when that gives
// nothing, the window's own table (`window` may be null).
std::u16string LookUpClassAttributes(const std::u16string& name, const Window* window);

// The class names that an attribute list applies through its "class" attributes, in order.
std::vector<std::u16string> ClassesNamedIn(const std::u16string& attributes);

// Binding `name` to `attributes` would let applying it reach `name` again: the chain that does,
// as "a -> b -> a", or empty when every chain ends. Other names resolve as LookUpClassAttributes
// resolves them for `window`.
std::u16string FindClassCycle(const std::u16string& name, const std::u16string& attributes,
                              const Window* window);

}  // namespace ui
