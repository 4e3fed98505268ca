#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ov_base {

// Serialises a JSON value exactly as json11 writes it, so the files and texts this component
// hands out keep their format: {"a": 1, "b": [1, 2]}, members in ascending byte order.
std::string Json11Dump(const nlohmann::json& value);

// Deepest nesting a parsed text may have: writing or copying a value recurses once per level.
constexpr int kMaxJson11Nesting = 512;

// Parses a JSON text; false (and `out` discarded) when it is not valid JSON or nests deeper than
// kMaxJson11Nesting.
bool Json11Parse(const std::string& text, nlohmann::json& out);

}  // namespace ov_base
