/*
 * Holds the parts of logging that need no component tag: the level names, the process-wide switch
 * and the text of a source position. TQLogHelper puts names and positions into its line and reads
 * the switch when it flushes.
 */
#include "ov_base/log.h"

namespace ov_base {
namespace {

// Indexed by the level value, so the order must match the LogLevel enumerators.
const char* const kLevelNames[] = {"LV_KER", "LV_ASS", "LV_ERR", "LV_WAR",
                                   "LV_INT", "LV_APP", "LV_PRO"};

// Starts off: lines are discarded until SetLogEnabled(true).
std::atomic<bool> g_log_enabled{false};

}  // namespace

const char* LogLevelName(int level) {
  if (level < LV_KER || level > LV_PRO) return "";
  return kLevelNames[level];
}

void SetLogEnabled(bool enabled) { g_log_enabled = enabled; }
bool IsLogEnabled() { return g_log_enabled; }

TQLogLocation::TQLogLocation(const char* path, int line_number, const char* function_name)
    : line(line_number), function(function_name ? function_name : "") {
  // Source paths use "/" here; a "\" still counts so that either form gives the bare name.
  const std::string full = path ? path : "";
  // "src/a.cc" gives "a.cc"; a path without a separator is kept whole.
  const size_t separator = full.find_last_of("\\/");
  file = separator == std::string::npos ? full : full.substr(separator + 1);
}

std::string TQLogLocation::ToString(bool with_function) const {
  if (function.empty() || line < 0) return std::string();
  std::string text = with_function ? function + "@" : std::string();
  return text + file + ":" + std::to_string(line);
}

}  // namespace ov_base
