/*
 * Turns a JSON value into text by walking it recursively and appending to one output string. Dump
 * chooses the form by the value's type and calls itself for array items and object members;
 * DumpString quotes and escapes both string values and member names. The separators carry a space,
 * as in [1, 2] and {"a": 1}.
 */
#include "ov_base/json11_format.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace ov_base {
namespace {

// Bytes that are not UTF-8 are written as they are, as json11 does: a cached value keeps its
// bytes through a save and a reload.
void DumpString(const std::string& text, std::string& out) {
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
          // The escape stands for all three bytes; the loop's own increment passes the first and
          // this passes the other two.
          i += 2;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void Dump(const nlohmann::json& value, std::string& out) {
  // Large enough for the longest number written here: 20 characters for a 64-bit integer and 24
  // for a double at 17 significant digits.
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
    // Kept apart from the signed case so that values above the int64_t maximum, such as
    // 18446744073709551615, do not come out negative.
    case nlohmann::json::value_t::number_unsigned:
      snprintf(number, sizeof(number), "%" PRIu64, value.get<uint64_t>());
      out += number;
      break;
    case nlohmann::json::value_t::number_float: {
      const double real = value.get<double>();
      if (std::isfinite(real)) {
        // Seventeen significant digits are enough to restore the same double: 0.1 is written as
        // 0.10000000000000001. A whole value such as 1.0 is written as 1, without a decimal point.
        snprintf(number, sizeof(number), "%.17g", real);
        out += number;
      } else {
        // JSON has no notation for infinity or NaN.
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

}  // namespace ov_base
