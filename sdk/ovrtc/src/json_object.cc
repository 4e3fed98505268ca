/*
 * Parses a byte range with JsonCpp and reports malformed text, a root that is no object and too
 * deep nesting alike as false.
 */
#include "json_object.h"

#include <memory>
#include <string>

namespace ovrtc {
namespace internal {

bool ReadJsonObject(const char* text, size_t size, Json::Value* object) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 256;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    // The root is checked after parsing, since [1] parses well yet is no object.
    return reader->parse(text, text + size, object, &errors) && object->isObject();
  } catch (const Json::Exception&) {  // nesting past the limit
    return false;
  }
}

}  // namespace internal
}  // namespace ovrtc
