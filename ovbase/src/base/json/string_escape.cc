/*
 * Converts UTF-8 text to JSON string form one code point at a time. Each code point goes to the
 * first rule that fits: a named escape, a numeric escape for other control characters, or plain
 * UTF-8 output.
 */
#include "base/json/string_escape.h"

#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

constexpr uint32_t kReplacementCodePoint = 0xFFFD;

// The escape for a code point that JSON or an HTML context needs escaped, or null.
const char* NamedEscape(uint32_t code_point) {
  switch (code_point) {
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '<':
      return "\\u003C";
    case 0x2028:
      return "\\u2028";
    case 0x2029:
      return "\\u2029";
    default:
      return nullptr;
  }
}

}  // namespace

bool EscapeJsonString(const char* text, int32_t length, bool put_in_quotes, std::string* out) {
  bool well_formed = true;
  if (put_in_quotes) out->push_back('"');
  for (int32_t i = 0; i < length; ++i) {
    uint32_t code_point = 0;
    // `i` is passed by address so that the reader can move it over a multi-byte character; the
    // loop's increment then steps to the next one.
    if (!ReadUnicodeCharacter(text, length, &i, &code_point)) {
      code_point = kReplacementCodePoint;
      well_formed = false;
    }
    if (const char* escape = NamedEscape(code_point)) {
      out->append(escape);
    } else if (code_point < 0x20) {
      StringAppendF(out, "\\u%04X", code_point);
    } else {
      WriteUnicodeCharacter(code_point, out);
    }
  }
  if (put_in_quotes) out->push_back('"');
  return well_formed;
}

}  // namespace base
