/*
 * Stores each distinct character style once under a 16-bit index, with the default style entered
 * first at 0.
 */
#include "textservices/styled_text.h"

#include <limits>

namespace winshim {
namespace textservices {

StyleTable::StyleTable() : styles_{CharStyle{}} { indices_.emplace(CharStyle{}, kDefaultStyle); }

StyleIndex StyleTable::Intern(const CharStyle& style) {
  auto found = indices_.find(style);
  if (found != indices_.end()) return found->second;
  // Indices run to 65535, so a new style after 65536 would wrap.
  if (styles_.size() > std::numeric_limits<StyleIndex>::max()) return kDefaultStyle;
  auto index = static_cast<StyleIndex>(styles_.size());
  styles_.push_back(style);
  indices_.emplace(style, index);
  return index;
}

}  // namespace textservices
}  // namespace winshim
