#include "ui/core/skin_classes.h"

#include <set>

#include "ui/core/window.h"
#include "ui/resources/global_registry.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

// Depth-first walk from the classes `attributes` names; `chain` holds the path taken so far.
bool ReachesClass(const std::u16string& target, const std::u16string& attributes,
                  const Window* window, std::vector<std::u16string>* chain,
                  std::set<std::u16string>* finished) {
  for (const std::u16string& next : ClassesNamedIn(attributes)) {
    chain->push_back(next);
    if (next == target) return true;
    if (finished->count(next) == 0) {
      // A class already on the path without being the target is a cycle the target only leads
      // into; it is reported when that class itself is bound.
      bool on_path = false;
      for (size_t i = 0; i + 1 < chain->size(); ++i) on_path = on_path || (*chain)[i] == next;
      if (!on_path &&
          ReachesClass(target, LookUpClassAttributes(next, window), window, chain, finished))
        return true;
      finished->insert(next);
    }
    chain->pop_back();
  }
  return false;
}

}  // namespace

std::u16string LookUpClassAttributes(const std::u16string& name, const Window* window) {
  std::u16string list = GlobalRegistry::GetClassAttributes(name).value_or(std::u16string());
  if (list.empty() && window) list = window->GetClassAttributes(name);
  return list;
}

std::vector<std::u16string> ClassesNamedIn(const std::u16string& attributes) {
  std::vector<std::u16string> names;
  ForEachListedAttribute(attributes, [&](const std::u16string& name, const std::u16string& value) {
    if (name != u"class") return;
    for (std::u16string& word : SplitString(value, u" ")) names.push_back(std::move(word));
  });
  return names;
}

std::u16string FindClassCycle(const std::u16string& name, const std::u16string& attributes,
                              const Window* window) {
  std::vector<std::u16string> chain{name};
  std::set<std::u16string> finished;
  if (!ReachesClass(name, attributes, window, &chain, &finished)) return std::u16string();
  std::u16string text;
  for (const std::u16string& link : chain) text += (text.empty() ? u"" : u" -> ") + link;
  return text;
}

}  // namespace ui
