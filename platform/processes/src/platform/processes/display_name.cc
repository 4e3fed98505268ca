/*
 * Turns the text of an X display name into host, number and screen, and builds from these the
 * local socket name and one uniform spelling of the display. Parsing gives up at the first part
 * that does not fit, so no half-read result gets out. Nothing here connects; the last two
 * functions word the messages for failures.
 */
#include "platform/processes/display_name.h"

#include <climits>
#include <cstring>

#include "common/utf.h"

namespace platform {
namespace {

// The longest name taken, as every name root keeps from its environment.
constexpr size_t kMaxDisplayNameLength = 255;

// The decimal `text` (digits only, at least one) as an int; nullopt when it is not one or
// overflows.
std::optional<int> DecimalInt(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  long long value = 0;
  for (const char digit : text) {
    value = value * 10 + (digit - '0');
    // Checked at each digit, so `value` is at most INT_MAX before the next multiplication and
    // cannot overflow, however long the text.
    if (value > INT_MAX) return std::nullopt;
  }
  return static_cast<int>(value);
}

bool IsHostCharacter(char c) {
  // strchr also finds the terminating '\0', so this accepts a NUL; ParseDisplayName rules that out
  // beforehand.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_.-:[]", c) != nullptr;
}

}  // namespace

std::string DisplayName::SocketName() const { return kX11SocketPrefix + std::to_string(number); }

std::string DisplayName::Canonical() const {
  // ":05" comes out as "unix:5.0".
  return (local() ? std::string("unix") : host) + ":" + std::to_string(number) + "." +
         std::to_string(screen);
}

std::optional<DisplayName> ParseDisplayName(const std::string& name) {
  if (name.size() > kMaxDisplayNameLength || name.find('\0') != std::string::npos)
    return std::nullopt;
  // The last colon, since an IPv6 host has its own: "[::1]:0" gives host "[::1]".
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  DisplayName parsed;
  parsed.host = name.substr(0, colon);
  for (const char c : parsed.host) {
    if (!IsHostCharacter(c)) return std::nullopt;
  }
  const std::string numbers = name.substr(colon + 1);
  const size_t dot = numbers.find('.');
  // Without a dot, substr takes everything. ":0." fails on its empty screen, ":1.2.3" on "2.3".
  const std::optional<int> number = DecimalInt(numbers.substr(0, dot));
  const std::optional<int> screen =
      dot == std::string::npos ? std::optional<int>(0) : DecimalInt(numbers.substr(dot + 1));
  if (!number || !screen) return std::nullopt;
  parsed.number = *number;
  parsed.screen = *screen;
  return parsed;
}

std::string DisplayNameNotValid(const std::string& name) {
  return "the display name " + common::EscapedBytes(name) + " is not valid";
}

std::string DisplayNotOpened(const char* name) {
  if (!name || !*name) return "no X display: set DISPLAY or run under xvfb-run";
  return "the X display \"" + common::EscapedBytes(name) + "\" cannot be opened";
}

}  // namespace platform
