// JSON helpers of the meeting REST client: the compact writer whose text is both the body sent
// and the input of the "authorization" digest, type-checked reads that never throw, and the
// masking of credentials in log records.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ovroom {

// No spaces or line breaks, members in ascending byte order of their keys, characters outside
// ASCII as \u escapes; a null value writes as "null".
std::string WriteCompactJson(const Json::Value& value);
// Where `value` holds a text that is not UTF-8 (a member's name or a string, at any depth): the
// path to the first one ("account", "members[2].name"; "" for the value itself); nullopt when
// every text is UTF-8. The writers would put U+FFFD in its place: a request that holds one is not
// sent (the value is used as given or refused, never replaced).
std::optional<std::string> FirstTextNotUtf8(const Json::Value& value);
// The library's default (indented) form, for log records.
std::string WriteStyledJson(const Json::Value& value);
// Deepest nesting a reply may have.
constexpr int kMaxJsonNesting = 256;
// Reads with comments off and the library's defaults otherwise; false when the text is not JSON
// or nests deeper than kMaxJsonNesting.
bool ReadJson(const std::string& text, Json::Value* root);

namespace json_read {

// The member, or null when `object` is not an object or has no such member.
const Json::Value* Find(const Json::Value& object, const char* key);
// The member, or a null value.
const Json::Value& Get(const Json::Value& object, const char* key);

// The elements to walk: `value` when it is an array, else an empty array (never a copy).
const Json::Value& ArrayOrEmpty(const Json::Value* value);

// Conversions of one value; empty when its type does not fit. A null value converts as the
// library does (empty text, 0, false). Texts also take numbers and booleans in their text form.
std::optional<std::string> AsText(const Json::Value& value);
std::optional<uint64_t> AsUInt64(const Json::Value& value);
std::optional<uint32_t> AsUInt32(const Json::Value& value);
std::optional<int32_t> AsInt32(const Json::Value& value);
std::optional<int64_t> AsInt64(const Json::Value& value);
std::optional<bool> AsBool(const Json::Value& value);

// Reads `key` whether or not it is present (absent reads as null); a value of the wrong type
// leaves the field as it is.
template <typename Field, typename Convert>
void Always(const Json::Value& object, const char* key, Convert convert, Field* field) {
  if (auto value = convert(Get(object, key))) *field = static_cast<Field>(*value);
}

// Reads `key` only when present; a value of the wrong type leaves the field as it is.
template <typename Field, typename Convert>
void IfPresent(const Json::Value& object, const char* key, Convert convert, Field* field) {
  if (const Json::Value* member = Find(object, key)) {
    if (auto value = convert(*member)) *field = static_cast<Field>(*value);
  }
}

}  // namespace json_read

// What stands in a log record for a credential's value.
extern const char kCredentialMask[];
// The names whose values never reach a log record, as body members at any depth and as
// headers: password, ssoToken, accountToken, imToken, wbToken, avRoomCheckSum, authorization,
// pushUrl (the live push address carries the stream key).
bool IsCredentialName(const std::string& name);
// A copy with the values of credential members replaced by the mask, at any depth.
Json::Value MaskCredentials(const Json::Value& value);
// The most of a body a log record shows: a log line keeps 16 KiB with its header and text, and
// masking all of a large reply costs more than parsing it.
constexpr std::size_t kLoggedBodyLimit = 15 * 1024;
// Masks the values of credential members in JSON text by their keys, without parsing the text
// whole, so it also serves a cut body: a value the end of the text splits is masked too. Other
// text is kept as it is. False when a credential name stands outside a JSON string, where no key
// says what follows it.
bool MaskCredentialsInJsonText(std::string_view text, std::string* masked);
// A reply body for the log: JSON is masked and written compact; other text is kept unless it
// names a credential, in which case only its size is shown. A body longer than kLoggedBodyLimit
// is cut to it first, masked as text, and followed by its whole size.
std::string MaskedBodyForLog(const std::string& body);
// The header log text: "\r\n", then "\t" name ": " value "\r\n" per header in map order, with
// credential values masked.
std::string MaskedHeadersForLog(const std::map<std::string, std::string>& headers);

}  // namespace ovroom
