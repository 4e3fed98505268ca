/*
 * Decides whether a category, or a comma-separated group of them, is recorded, by matching names
 * against wildcard patterns. A group is checked in two passes: one token enabled outright by the
 * lists is enough, and otherwise the excluded patterns and the default-on rule settle it.
 */
#include "base/trace_event/trace_config.h"

#include "base/strings/pattern.h"
#include "base/strings/string_piece.h"
#include "base/strings/string_split.h"

namespace base {
namespace trace_event {

namespace {

const char kDisabledByDefaultPattern[] = "disabled-by-default-*";

bool MatchesAny(StringPiece name, const TraceConfig::StringList& patterns) {
  for (const std::string& pattern : patterns) {
    if (MatchPattern(name, pattern)) return true;
  }
  return false;
}

bool IsDisabledByDefault(StringPiece name) { return MatchPattern(name, kDisabledByDefaultPattern); }

// A match in the disabled list switches a category on, because that list names disabled-by-default
// categories to record. It is tested first, since the next check would turn such a name away.
bool IsEnabled(StringPiece name, const TraceConfig& config) {
  if (MatchesAny(name, config.disabled_categories())) return true;
  if (IsDisabledByDefault(name)) return false;
  return MatchesAny(name, config.included_categories());
}

// Whether the excluded patterns turn the category off, starting from the verdict on the token
// before: a matching pattern turns it off and ends the scan; one that does not match turns it back
// on unless the category is disabled by default.
bool ExcludedByPatterns(StringPiece name, const TraceConfig::StringList& excluded, bool disabled) {
  for (const std::string& pattern : excluded) {
    if (MatchPattern(name, pattern)) return true;
    if (!IsDisabledByDefault(name)) disabled = false;
  }
  return disabled;
}

}  // namespace

TraceConfig::TraceConfig() : excluded_categories_{"*Debug", "*Test"} {}

TraceConfig::~TraceConfig() = default;

void TraceConfig::Clear() {
  record_mode_ = 0;
  switches_ = 0;
  memory_dump_config_.clear();
  included_categories_.clear();
  disabled_categories_.clear();
  excluded_categories_.clear();
  synthetic_delays_.clear();
}

bool TraceConfig::IsCategoryEnabled(const char* category_name) const {
  return IsEnabled(category_name, *this);
}

bool TraceConfig::IsCategoryGroupEnabled(const char* category_group_name) const {
  std::vector<StringPiece> tokens =
      SplitStringPiece(category_group_name, ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY);
  bool has_enabled_by_default = false;
  for (StringPiece token : tokens) {
    if (IsEnabled(token, *this)) return true;
    if (!IsDisabledByDefault(token)) has_enabled_by_default = true;
  }
  // The verdict carries over from token to token. With the default patterns "aDebug,b" passes: the
  // first token sets it true, then b fails to match "*Debug" and clears it.
  // "aDebug,disabled-by-default-b" stays off, as its second token cannot clear the verdict.
  bool disabled = false;
  for (StringPiece token : tokens) {
    disabled = ExcludedByPatterns(token, excluded_categories_, disabled);
    if (!disabled) break;
  }
  // A non-empty included list closes this path, leaving the first loop as the only way to be
  // enabled.
  return !disabled && included_categories_.empty() && has_enabled_by_default;
}

void TraceConfig::SetMemoryDumpTriggersForTesting(const MemoryDumpTriggers& triggers) {
  memory_dump_config_ = triggers;
}

void TraceConfig::SetDisabledCategoriesForTesting(const StringList& patterns) {
  disabled_categories_ = patterns;
}

}  // namespace trace_event
}  // namespace base
