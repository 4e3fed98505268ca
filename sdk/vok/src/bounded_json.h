// The one JSON reader of the messaging and chat-room stand-ins: what a server or the caller sends
// is read strictly and with bounded nesting, and a fault in it is an error to report, never an
// exception that ends the host.
#pragma once

#include <json/json.h>

#include <string>

namespace vok {
namespace internal {

// Deepest nesting a reply may have; the reader recurses once per level. The kit's REST reader
// keeps the same bound.
constexpr int kMaxJsonNesting = 256;

// Reads `text` as one JSON object: no comments, trailing commas or text after it, no duplicate
// keys, at most kMaxJsonNesting levels. On failure returns false, leaves `*object` as it was and
// says why in `*why` (when given).
bool ReadJsonObject(const std::string& text, Json::Value* object, std::string* why = nullptr);

// No spaces or line breaks.
std::string CompactJson(const Json::Value& value);

}  // namespace internal
}  // namespace vok
