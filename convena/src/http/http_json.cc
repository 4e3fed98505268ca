#include "http/http_json.h"

#include <limits>
#include <memory>
#include <set>

namespace ovroom {

const char kCredentialMask[] = "******";

std::string WriteCompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["commentStyle"] = "None";
  builder["indentation"] = "";
  return Json::writeString(builder, value);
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
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}

const Json::Value& Get(const Json::Value& object, const char* key) {
  static const Json::Value* const kNull = new Json::Value();
  const Json::Value* member = Find(object, key);
  return member ? *member : *kNull;
}

std::optional<std::string> AsText(const Json::Value& value) {
  switch (value.type()) {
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
  if (value.isUInt64()) return value.asUInt64();
  return std::nullopt;
}

std::optional<uint32_t> AsUInt32(const Json::Value& value) {
  if (value.isNull()) return 0;
  if (value.isBool()) return value.asBool() ? 1 : 0;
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

std::string MaskedBodyForLog(const std::string& body) {
  Json::Value root;
  if (ReadJson(body, &root)) return WriteCompactJson(MaskCredentials(root));
  // Text that is not JSON cannot be masked member by member; it is shown only when it names no
  // credential at all.
  for (const std::string& name : CredentialNames()) {
    if (body.find(name) != std::string::npos)
      return "<unreadable body of " + std::to_string(body.size()) + " bytes>";
  }
  return body;
}

std::string MaskedHeadersForLog(const std::map<std::string, std::string>& headers) {
  std::string text = "\r\n";
  for (const auto& header : headers) {
    text += "\t" + header.first + ": " +
            (IsCredentialName(header.first) ? std::string(kCredentialMask) : header.second) +
            "\r\n";
  }
  return text;
}

}  // namespace ovroom
