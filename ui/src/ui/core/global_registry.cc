/*
 * Keeps the one resource root string that the whole process shares.
 */
#include "ui/core/global_registry.h"

namespace ui {
namespace {

std::u16string& ResourceRoot() {
  // Allocated once and never freed, so it stays readable during static destruction.
  static std::u16string* const root = new std::u16string();
  return *root;
}

}  // namespace

const std::u16string& GlobalRegistry::GetResourceRoot() { return ResourceRoot(); }

void GlobalRegistry::SetResourceRoot(const std::u16string& root) {
  std::u16string stored = root;
  if (!stored.empty() && stored.back() != u'\\' && stored.back() != u'/') stored.push_back(u'/');
  ResourceRoot() = stored;
}

}  // namespace ui
