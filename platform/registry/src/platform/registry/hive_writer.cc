#include "platform/registry/hive_writer.h"

#include <utility>
#include <vector>

namespace platform {
namespace {

// Whether `document` nests no deeper than the reader allows, measured without recursion: a
// document built in memory (a key path of many thousands of levels) may be far deeper than the
// stack could follow.
bool NestsWithinReach(const HiveJson& document) {
  std::vector<std::pair<const HiveJson*, int>> pending{{&document, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth > kMaxHiveNesting) return false;
    for (const HiveJson& child : *node) {
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
  }
  return true;
}

}  // namespace

bool FormatHiveText(const HiveJson& document, std::string* text) {
  if (!NestsWithinReach(document)) return false;
  try {
    *text = document.dump() + "\n";
  } catch (const HiveJson::type_error&) {
    return false;  // a name or text that is not UTF-8
  }
  return text->size() <= kMaxHiveBytes;
}

}  // namespace platform
