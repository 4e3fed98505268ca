// Reading a registry hive's JSON text into a document that keeps its members in file order.
//
// nlohmann's own parser, given an ordered document, looks each new member's name up among all
// the earlier members of its object (an ordered object is a plain vector), so an object of n
// members costs n²/2 name comparisons: a hive of 40,000 keys took seconds to read. This reader
// builds the same document with one hash look-up per member, in time proportional to the text.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace platform {

using HiveJson = nlohmann::ordered_json;

// Far above any real hive (a key path of 512 levels nests 1026 deep); deeper documents are
// refused, since copying or writing one recurses once per level.
constexpr int kMaxHiveNesting = 2048;

// The largest hive file the store reads.
constexpr size_t kMaxHiveBytes = 64 << 20;

// The document of `text`; false (and `document` unspecified) when the text is not one JSON value
// or nests deeper than kMaxHiveNesting. A name repeated within an object keeps its first place
// and takes its last value, as nlohmann's parser does.
bool ReadHiveText(const std::string& text, HiveJson* document);

}  // namespace platform
