#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ov_base {

// Serialises a JSON value exactly as json11 writes it, so the files and texts this component
// hands out keep their format: {"a": 1, "b": [1, 2]}, members in ascending byte order, string
// bytes as they are.
std::string Json11Dump(const nlohmann::json& value);

// Deepest nesting a parsed text may have: writing or copying a value recurses once per level.
constexpr int kMaxJson11Nesting = 512;

// Parses a JSON text as json11 reads it, in time linear in its length: string bytes are kept as
// they are, UTF-8 or not; an escaped surrogate without its partner becomes U+FFFD. False (and
// `out` discarded) when it is not valid JSON or nests deeper than kMaxJson11Nesting.
bool Json11Parse(const std::string& text, nlohmann::json& out);

}  // namespace ov_base
