#pragma once

#include <string>

namespace ui {

// State shared by every window and control of the UI library. So far it holds the resource root,
// which relative skin paths are resolved against.
class GlobalRegistry {
 public:
  GlobalRegistry() = delete;

  // The folder that holds the skin; ends in "\" or "/" once set.
  static const std::u16string& GetResourceRoot();
  // Stores the root, adding "/" when it is not empty and ends in neither "\" nor "/" (the first
  // step of start-up).
  static void SetResourceRoot(const std::u16string& root);
};

}  // namespace ui
