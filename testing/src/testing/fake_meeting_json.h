#pragma once

// The JSON reading and writing of the fake meeting server's paths, and the time stamps they carry.

#include <json/json.h>

#include <cstdint>
#include <string>

namespace ov_testing {

// False (or an object that is not one) when `text` is not a JSON object, or nests deeper than a
// client may make the servers recurse.
bool ParseJsonObject(const std::string& text, Json::Value* value);
// One line, keys in jsoncpp's order.
std::string CompactJson(const Json::Value& value);

// Now in milliseconds since the epoch, as the paths' time stamps give it.
int64_t NowEpochMs();

}  // namespace ov_testing
