#pragma once

#include <functional>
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

// Whether a member of an object is kept, by its name and the depth of the object that holds it
// (0 for the root).
using Json11MemberFilter = std::function<bool(int depth, const std::string& name)>;

// Json11Parse keeping only the members `keep` takes (all of them when it is empty): a member left
// out is read and checked as any other, but nothing of it is built, so a text of a million
// unwanted members costs one pass and no memory for them.
bool Json11Parse(const std::string& text, nlohmann::json& out, const Json11MemberFilter& keep);

}  // namespace ov_base
