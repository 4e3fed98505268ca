/*
 * Parses a text strictly into one JSON object and writes a value back as compact text. Each call
 * sets up its own jsoncpp builder, so the two functions share no state.
 */
#include "bounded_json.h"

#include <exception>
#include <memory>
#include <utility>

namespace vok {
namespace internal {

bool ReadJsonObject(const std::string& text, Json::Value* object, std::string* why) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Set after strictMode, which writes its own limit into the same settings.
  builder["stackLimit"] = kMaxJsonNesting;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  bool read = false;
  try {
    // The reader throws, rather than fails, on nesting past its stack limit.
    read = reader->parse(text.data(), text.data() + text.size(), &parsed, &errors);
  } catch (const std::exception& error) {
    errors = error.what();
  }
  if (read && !parsed.isObject()) {
    read = false;
    errors = "not a JSON object";
  }
  if (!read) {
    if (why) *why = errors.empty() ? std::string("not JSON") : errors;
    return false;
  }
  *object = std::move(parsed);
  return true;
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace internal
}  // namespace vok
