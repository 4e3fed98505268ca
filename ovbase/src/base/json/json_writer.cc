/*
 * Turns a value tree into JSON text by recursive descent, appending to one caller-owned string.
 * WriteWithOptions empties that string, builds a writer around it and starts BuildJSONString at
 * depth 0. Lists and dictionaries call BuildJSONString again for their children, with the depth
 * serving only for indentation. Keys and string values share one escaping helper.
 */
#include "base/json/json_writer.h"

#include <cmath>
#include <cstdint>

#include "base/json/string_escape.h"
#include "base/strings/string_number_conversions.h"
#include "base/values.h"

namespace base {

namespace {

constexpr size_t kReservedBytes = 1024;
constexpr char kPrettyPrintLineEnding[] = "\r\n";
constexpr size_t kIndentSpaces = 3;

void AppendEscapedString(const std::string& text, std::string* out) {
  EscapeJsonString(text.data(), static_cast<int32_t>(text.size()), true, out);
}

// Whether the double is a whole number that a 64-bit integer holds.
bool IsWholeInt64(double value) {
  // The upper bound is exclusive because 2^63 does not fit a signed 64-bit integer, while -2^63
  // does. NaN fails the comparisons, so the cast made after this test is defined.
  return value >= -9223372036854775808.0 && value < 9223372036854775808.0 &&
         value == std::floor(value);
}

}  // namespace

void AppendDoubleAsJSONNumber(double value, std::string* out) {
  std::string text = DoubleToString(value);
  // Without a fraction or exponent a reader would take the number for an integer, so "3" becomes
  // "3.0".
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  // JSON requires a digit before the point: ".5" becomes "0.5", and "-.5" becomes "-0.5" by
  // inserting after the sign.
  if (text[0] == '.') {
    text.insert(0, "0");
  } else if (text.size() > 1 && text[0] == '-' && text[1] == '.') {
    text.insert(1, "0");
  }
  out->append(text);
}

bool JSONWriter::Write(const Value& node, std::string* json) {
  return WriteWithOptions(node, 0, json);
}

bool JSONWriter::WriteWithOptions(const Value& node, int options, std::string* json) {
  // Earlier content of `json` is discarded, not appended to.
  json->clear();
  json->reserve(kReservedBytes);
  JSONWriter writer(options, json);
  writer.BuildJSONString(node, 0);
  if (writer.pretty_print_) json->append(kPrettyPrintLineEnding);
  return true;
}

JSONWriter::JSONWriter(int options, std::string* json)
    : omit_double_type_preservation_((options & OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION) != 0),
      pretty_print_((options & OPTIONS_PRETTY_PRINT) != 0),
      json_string_(json) {}

// Depth 2 gives six spaces.
void JSONWriter::IndentLine(size_t depth) { json_string_->append(depth * kIndentSpaces, ' '); }

void JSONWriter::BuildJSONString(const Value& node, size_t depth) {
  switch (node.GetType()) {
    case Value::TYPE_NULL:
      json_string_->append("null");
      return;
    case Value::TYPE_BOOLEAN: {
      bool value = false;
      node.AsBool(&value);
      json_string_->append(value ? "true" : "false");
      return;
    }
    case Value::TYPE_INTEGER: {
      int32_t value = 0;
      node.AsInt(&value);
      json_string_->append(IntToString(value));
      return;
    }
    case Value::TYPE_DOUBLE: {
      double value = 0;
      node.AsDouble(&value);
      // With the option 5.0 is written as "5", while 5.5 still takes the other branch.
      if (omit_double_type_preservation_ && IsWholeInt64(value)) {
        json_string_->append(Int64ToString(static_cast<int64_t>(value)));
      } else {
        AppendDoubleAsJSONNumber(value, json_string_);
      }
      return;
    }
    case Value::TYPE_STRING: {
      std::string value;
      node.AsString(&value);
      AppendEscapedString(value, json_string_);
      return;
    }
    case Value::TYPE_LIST: {
      const ListValue* list = nullptr;
      node.AsList(&list);
      json_string_->push_back('[');
      // The opening and closing spaces do not depend on the content, so a pretty-printed empty
      // list is "[  ]" with two spaces.
      if (pretty_print_) json_string_->push_back(' ');
      for (size_t i = 0; i < list->GetSize(); ++i) {
        if (i > 0) {
          json_string_->push_back(',');
          if (pretty_print_) json_string_->push_back(' ');
        }
        // The depth is passed on unchanged because a list adds no line of its own; a dictionary
        // inside it indents as if it stood in the list's place.
        BuildJSONString(*list->Get(i), depth);
      }
      if (pretty_print_) json_string_->push_back(' ');
      json_string_->push_back(']');
      return;
    }
    case Value::TYPE_DICTIONARY: {
      const DictionaryValue* dictionary = nullptr;
      node.AsDictionary(&dictionary);
      json_string_->push_back('{');
      if (pretty_print_) json_string_->append(kPrettyPrintLineEnding);
      bool first = true;
      for (DictionaryValue::Iterator it(*dictionary); !it.IsAtEnd(); it.Advance()) {
        // The separator goes before each entry but the first, so none trails the last one.
        if (!first) {
          json_string_->push_back(',');
          if (pretty_print_) json_string_->append(kPrettyPrintLineEnding);
        }
        first = false;
        if (pretty_print_) IndentLine(depth + 1);
        AppendEscapedString(it.key(), json_string_);
        json_string_->push_back(':');
        if (pretty_print_) json_string_->push_back(' ');
        BuildJSONString(it.value(), depth + 1);
      }
      if (pretty_print_) {
        // The closing brace lines up with the line that opened the dictionary, one level left of
        // its entries. An empty one still gets both line ends.
        json_string_->append(kPrettyPrintLineEnding);
        IndentLine(depth);
      }
      json_string_->push_back('}');
      return;
    }
  }
}

}  // namespace base
