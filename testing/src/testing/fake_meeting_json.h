#pragma once

// The JSON reading and writing of the fake meeting server's paths.

#include <json/json.h>

#include <string>

namespace ov_testing {

// False (or an object that is not one) when `text` is not a JSON object.
bool ParseJsonObject(const std::string& text, Json::Value* value);
// One line, keys in jsoncpp's order.
std::string CompactJson(const Json::Value& value);

}  // namespace ov_testing
