#pragma once

#include <string>

namespace base {

class Value;

// Writes a value tree as JSON text: dictionary entries in key order, strings escaped for HTML and
// JavaScript, doubles as "%f".
class JSONWriter {
 public:
  enum Options {
    // Names a value kind this runtime does not have; changes nothing.
    OPTIONS_OMIT_BINARY_VALUES = 1,
    // Doubles holding a whole number in the 64-bit range are written as integers.
    OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION = 2,
    // CR LF line ends, three spaces per level, spaces inside lists and a final CR LF.
    OPTIONS_PRETTY_PRINT = 4,
  };

  static bool Write(const Value& node, std::string* json);
  static bool WriteWithOptions(const Value& node, int options, std::string* json);

 private:
  JSONWriter(int options, std::string* json);
  void BuildJSONString(const Value& node, size_t depth);
  void IndentLine(size_t depth);

  const bool omit_double_type_preservation_;
  const bool pretty_print_;
  std::string* json_string_;
};

// Appends a finite double as "%f" text that reads back as a JSON number with a fraction: ".0" is
// added when there is no '.', 'e' or 'E', and "0" before a leading '.'.
void AppendDoubleAsJSONNumber(double value, std::string* out);

}  // namespace base
