#include "ov_base/json11_format.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "common/utf.h"

namespace ov_base {
namespace {

// Value of the four hex digits at text[pos], or -1.
int HexQuad(const std::string& text, size_t pos) {
  if (pos + 4 > text.size()) return -1;
  int value = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// An escaped surrogate (backslash, "u", four digits) without its partner becomes U+FFFD, so one
// such value does not make the whole text unreadable.
std::string ReplaceLoneSurrogateEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const int unit = text[i + 1] == 'u' ? HexQuad(text, i + 2) : -1;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 12 <= text.size() && text[i + 6] == '\\' &&
        text[i + 7] == 'u') {
      const int low = HexQuad(text, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    out.append(text, i, 2);
    ++i;
  }
  return out;
}

void DumpString(const std::string& raw, std::string& out) {
  // JSON texts are UTF-8: an ill-formed sequence is written as U+FFFD, so readers take the text.
  std::string text;
  common::ReplaceIllFormedUtf8(raw, &text);
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(ch) <= 0x1f) {
          char escaped[8];
          snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(ch));
          out += escaped;
        } else if (static_cast<unsigned char>(ch) == 0xe2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
          // U+2028 and U+2029 end lines in JavaScript.
          out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void Dump(const nlohmann::json& value, std::string& out) {
  char number[40];
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary:
      out += "null";
      break;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::number_integer:
      snprintf(number, sizeof(number), "%" PRId64, value.get<int64_t>());
      out += number;
      break;
    case nlohmann::json::value_t::number_unsigned:
      snprintf(number, sizeof(number), "%" PRIu64, value.get<uint64_t>());
      out += number;
      break;
    case nlohmann::json::value_t::number_float: {
      const double real = value.get<double>();
      if (std::isfinite(real)) {
        snprintf(number, sizeof(number), "%.17g", real);
        out += number;
      } else {
        out += "null";
      }
      break;
    }
    case nlohmann::json::value_t::string:
      DumpString(value.get_ref<const std::string&>(), out);
      break;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        Dump(item, out);
        first = false;
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ", ";
        DumpString(it.key(), out);
        out += ": ";
        Dump(it.value(), out);
        first = false;
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string Json11Dump(const nlohmann::json& value) {
  std::string out;
  Dump(value, out);
  return out;
}

bool Json11Parse(const std::string& raw, nlohmann::json& out) {
  // A foreign file may hold ill-formed UTF-8 or an unpaired surrogate in one value: that value
  // gets U+FFFD and every other member is still read.
  std::string well_formed;
  common::ReplaceIllFormedUtf8(raw, &well_formed);
  const std::string text = ReplaceLoneSurrogateEscapes(well_formed);
  bool too_deep = false;
  out = nlohmann::json::parse(
      text,
      [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        too_deep = too_deep || depth >= kMaxJson11Nesting;  // the root is at depth 0
        return !too_deep;
      },
      false);
  if (too_deep) out = nlohmann::json(nlohmann::json::value_t::discarded);
  return !out.is_discarded();
}

}  // namespace ov_base
