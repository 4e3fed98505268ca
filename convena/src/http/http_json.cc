/*
 * Writes and reads JSON, converts loosely typed members to C++ values, and hides credentials in
 * text meant for the log. The json_read helpers report a missing or unsuitable value through null,
 * a shared empty value or nullopt, so callers can chain lookups. MaskedBodyForLog chooses between
 * two ways of masking: a body within the size limit is parsed and masked as a tree, while a longer
 * one is cut and masked by a text scanner that copes with a broken end. Both ways and the header
 * masking share one set of credential names.
 */
#include "http/http_json.h"

#include <limits>
#include <memory>
#include <set>

#include "common/utf.h"

namespace ovroom {

const char kCredentialMask[] = "******";

std::string WriteCompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["commentStyle"] = "None";
  // An empty indentation makes the writer put the whole document on one line.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Returns the path of the first bad text, or nullopt when there is none. A bad string yields an
// empty path, and each level on the way out puts its own part in front: in {"a":[{"b":bad}]} the
// path grows from "b" to "[0].b" to "a[0].b". An empty path is therefore still a finding, so
// callers must test the optional and not the text.
std::optional<std::string> FirstTextNotUtf8(const Json::Value& value) {
  if (value.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    if (begin && !common::IsWellFormedUtf8(std::string_view(begin, end - begin))) return "";
    return std::nullopt;
  }
  if (value.isArray()) {
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      if (std::optional<std::string> inner = FirstTextNotUtf8(value[i])) {
        return "[" + std::to_string(i) + "]" + (inner->empty() || (*inner)[0] == '[' ? "" : ".") +
               *inner;
      }
    }
    return std::nullopt;
  }
  if (value.isObject()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string name = it.name();
      // A name that is not UTF-8 is itself the finding, so its value is not looked into and the
      // name is returned in escaped form.
      if (!common::IsWellFormedUtf8(name)) return common::EscapedBytes(name);
      if (std::optional<std::string> inner = FirstTextNotUtf8(*it)) {
        return name + (inner->empty() || (*inner)[0] == '[' ? "" : ".") + *inner;
      }
    }
  }
  return std::nullopt;
}

std::string WriteStyledJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  return Json::writeString(builder, value);
}

bool ReadJson(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Replies nest a few levels; the reader recurses once per level and throws past the limit.
  builder["stackLimit"] = kMaxJsonNesting;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // Parsing goes into a local value, so root keeps its old contents when the text is refused.
  Json::Value parsed;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) return false;
  } catch (const std::exception&) {
    return false;
  }
  *root = std::move(parsed);
  return true;
}

namespace json_read {

const Json::Value* Find(const Json::Value& object, const char* key) {
  // The library's find is meant for objects, so other types are turned away first and simply count
  // as not having the key.
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}

const Json::Value& Get(const Json::Value& object, const char* key) {
  // The shared null is never destroyed, so references to it stay valid during program exit. A
  // reference to a real member lives only as long as the object it came from.
  static const Json::Value* const kNull = new Json::Value();
  const Json::Value* member = Find(object, key);
  return member ? *member : *kNull;
}

const Json::Value& ArrayOrEmpty(const Json::Value* value) {
  static const Json::Value* const kEmpty = new Json::Value(Json::arrayValue);
  return value && value->isArray() ? *value : *kEmpty;
}

std::optional<std::string> AsText(const Json::Value& value) {
  switch (value.type()) {
    // Null becomes an empty text, and numbers and booleans become their written form; arrays and
    // objects have none and give nullopt.
    case Json::nullValue:
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return value.asString();
    default:
      return std::nullopt;
  }
}

std::optional<uint64_t> AsUInt64(const Json::Value& value) {
  if (value.isNull()) return 0;
  if (value.isBool()) return value.asBool() ? 1 : 0;
  // The range test comes before the conversion, which would throw on a value that does not fit.
  // The library also accepts a real without a fraction, so 3.0 gives 3, while 3.5, -1 and the text
  // "3" give nullopt.
  if (value.isUInt64()) return value.asUInt64();
  return std::nullopt;
}

std::optional<uint32_t> AsUInt32(const Json::Value& value) {
  if (value.isNull()) return 0;
  if (value.isBool()) return value.asBool() ? 1 : 0;
  // 4294967296 is one past the range and gives nullopt, not a value cut to 32 bits.
  if (value.isUInt()) return value.asUInt();
  return std::nullopt;
}

std::optional<int32_t> AsInt32(const Json::Value& value) {
  if (value.isNull()) return 0;
  if (value.isBool()) return value.asBool() ? 1 : 0;
  if (value.isInt()) return value.asInt();
  return std::nullopt;
}

std::optional<int64_t> AsInt64(const Json::Value& value) {
  if (value.isNull()) return 0;
  if (value.isBool()) return value.asBool() ? 1 : 0;
  if (value.isInt64()) return value.asInt64();
  return std::nullopt;
}

std::optional<bool> AsBool(const Json::Value& value) {
  // A nonzero number is true; the text "true" is not converted and gives nullopt.
  if (value.isNull() || value.isBool() || value.isNumeric()) return value.asBool();
  return std::nullopt;
}

}  // namespace json_read

namespace {

const std::set<std::string>& CredentialNames() {
  static const std::set<std::string>* const kNames =
      new std::set<std::string>{"password", "ssoToken",       "accountToken",  "imToken",
                                "wbToken",  "avRoomCheckSum", "authorization", "pushUrl"};
  return *kNames;
}

}  // namespace

bool IsCredentialName(const std::string& name) { return CredentialNames().count(name) != 0; }

Json::Value MaskCredentials(const Json::Value& value) {
  if (value.isObject()) {
    Json::Value masked(Json::objectValue);
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string name = it.name();
      // The value is replaced whole, even when it is an object or array, so neither its shape nor
      // its type shows.
      masked[name] = IsCredentialName(name) ? Json::Value(kCredentialMask) : MaskCredentials(*it);
    }
    return masked;
  }
  if (value.isArray()) {
    Json::Value masked(Json::arrayValue);
    for (const Json::Value& element : value) masked.append(MaskCredentials(element));
    return masked;
  }
  return value;
}

namespace {

bool NamesCredential(std::string_view text) {
  for (const std::string& name : CredentialNames()) {
    // The name may stand anywhere, even inside a longer word, so "passwords" counts as well. That
    // hides more than needed rather than less.
    if (text.find(name) != std::string_view::npos) return true;
  }
  return false;
}

std::string UnreadableBody(std::size_t size) {
  return "<unreadable body of " + std::to_string(size) + " bytes>";
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t SkipJsonSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && IsJsonSpace(text[at])) ++at;
  return at;
}

// Just past the string that opens at `at`; the end of the text when it is not closed.
std::size_t JsonStringEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    // A backslash takes the next character with it, so an escaped quote does not end the string:
    // for "a\"b" the scan passes the inner quote and returns 6.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name a closed JSON string stands for, as far as a credential name can be spelled in it
// (escapes of ASCII characters decoded; others kept as written, so they match no name).
std::string JsonStringName(std::string_view token) {
  std::string name;
  // The surrounding quotes are dropped, which needs a token of at least two characters;
  // MaskCredentialsInJsonText checks that before it calls.
  const std::string_view inner = token.substr(1, token.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\' || i + 1 >= inner.size()) {
      name += inner[i];
      continue;
    }
    const char escaped = inner[++i];
    if (escaped != 'u') {
      name += escaped;
      continue;
    }
    int code = 0;
    // At this point i is on the "u", so the four hex digits must lie at i + 1 to i + 4 within the
    // string.
    bool hex = i + 4 < inner.size();
    for (std::size_t k = 1; hex && k <= 4; ++k) {
      const int digit = HexDigit(inner[i + k]);
      hex = digit >= 0;
      code = code * 16 + digit;
    }
    if (hex && code < 0x80) {
      name += static_cast<char>(code);
      i += 4;
    } else {
      name += "\\u";
    }
  }
  return name;
}

// Just past the value that starts at `at`; the end of the text when the text ends inside it.
std::size_t JsonValueEnd(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  if (text[at] == '"') return JsonStringEnd(text, at);
  if (text[at] == '{' || text[at] == '[') {
    // One counter serves both kinds of bracket, as the scan looks only for the end and does not
    // check that they pair up.
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        // Strings are skipped whole, so a bracket inside one is not counted; the minus one makes
        // up for the loop's own step. For {"a":"}"} the result is 9, just past the last brace.
        i = JsonStringEnd(text, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return text.size();
  }
  // Numbers, true, false and null have no closing mark, so they run up to white space, a comma or
  // a closing bracket.
  std::size_t end = at;
  while (end < text.size() && !IsJsonSpace(text[end]) && text[end] != ',' && text[end] != '}' &&
         text[end] != ']')
    ++end;
  return end;
}

}  // namespace

// Copies the text piece by piece and replaces the value after a credential name, without needing
// the document to be complete. {"password" : 12, "a":1} becomes {"password" : "******", "a":1}. On
// false, masked holds only a part of the text and is not to be used.
bool MaskCredentialsInJsonText(std::string_view text, std::string* masked) {
  masked->clear();
  masked->reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '"') {
      std::size_t next = text.find('"', at);
      if (next == std::string_view::npos) next = text.size();
      const std::string_view outside = text.substr(at, next - at);
      // Well-formed JSON has no bare words of this kind outside its strings, so a credential name
      // here means the member scan cannot be relied on.
      if (NamesCredential(outside)) return false;
      masked->append(outside);
      at = next;
      continue;
    }
    const std::size_t end = JsonStringEnd(text, at);
    const std::string_view token = text.substr(at, end - at);
    masked->append(token);
    at = end;
    const std::size_t colon = SkipJsonSpace(text, at);
    // The length test matters because a lone quote at the end of the text is both the first and
    // the last character of its token.
    const bool closed = token.size() >= 2 && token.back() == '"';
    if (colon >= text.size() || text[colon] != ':' || !closed ||
        !IsCredentialName(JsonStringName(token)))
      continue;
    // The colon and the white space around it are copied as written, so apart from the masked
    // values the text keeps its layout.
    const std::size_t value = SkipJsonSpace(text, colon + 1);
    masked->append(text.substr(at, value - at));
    masked->append("\"").append(kCredentialMask).append("\"");
    at = JsonValueEnd(text, value);
  }
  return true;
}

std::string MaskedBodyForLog(const std::string& body) {
  if (body.size() > kLoggedBodyLimit) {
    // A cut body would no longer parse as JSON, so only the kept part is examined, and its first
    // character other than white space decides whether it is treated as JSON.
    const std::string_view kept(body.data(), kLoggedBodyLimit);
    const std::size_t first = SkipJsonSpace(kept, 0);
    const bool json = first < kept.size() && (kept[first] == '{' || kept[first] == '[');
    std::string text;
    if (json ? !MaskCredentialsInJsonText(kept, &text) : NamesCredential(kept))
      return UnreadableBody(body.size());
    if (!json) text.assign(kept);
    return text + "...<" + std::to_string(body.size()) + " bytes in all>";
  }
  Json::Value root;
  // A parsed body is written anew, so the log shows it in compact form and not with its original
  // spacing.
  if (ReadJson(body, &root)) return WriteCompactJson(MaskCredentials(root));
  // Text that is not JSON cannot be masked member by member; it is shown only when it names no
  // credential at all.
  if (NamesCredential(body)) return UnreadableBody(body.size());
  return body;
}

std::string MaskedHeadersForLog(const std::map<std::string, std::string>& headers) {
  // The leading line break sets the list below the text before it; with no headers it is the whole
  // result.
  std::string text = "\r\n";
  for (const auto& header : headers) {
    text += "\t" + header.first + ": " +
            (IsCredentialName(header.first) ? std::string(kCredentialMask) : header.second) +
            "\r\n";
  }
  return text;
}

}  // namespace ovroom
