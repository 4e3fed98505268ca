/*
 * Turns message-statistics settings into the JSON text kept in the LBS cache and reads them back.
 * ToJson writes the flag as the string "true" or "false", and Parse expects that same form, so the
 * two must change together.
 */
#include "business/steadi_lbs/msg_stat_info.h"

#include <nlohmann/json.hpp>

#include "environment/built_in_endpoints.h"
#include "ov_base/json11_format.h"

namespace ov_steadi {
namespace {

std::string TextMember(const nlohmann::json& object, const char* name) {
  return object.contains(name) && object[name].is_string() ? object[name].get<std::string>()
                                                           : std::string();
}

}  // namespace

MsgStatInfo::MsgStatInfo() : host(BuiltInStatisticsHost()) {}

std::string MsgStatInfo::ToJson() const {
  return ov_base::Json11Dump({{"msg_stat_info",
                               {{"msg_stat_info_enable", enabled ? "true" : "false"},
                                {"msg_stat_info_host", host},
                                {"msg_stat_info_api", api},
                                {"desc", desc}}}});
}

// Once the outer form fits, all four fields are overwritten: a member that is missing or not a
// string gives an empty text, or false for the flag, and not the default.
void MsgStatInfo::Parse(const std::string& text) {
  nlohmann::json document;
  if (!ov_base::Json11Parse(text, document) || !document.is_object() ||
      !document.contains("msg_stat_info") || !document["msg_stat_info"].is_object()) {
    return;
  }
  const nlohmann::json& info = document["msg_stat_info"];
  enabled = TextMember(info, "msg_stat_info_enable") == "true";
  host = TextMember(info, "msg_stat_info_host");
  api = TextMember(info, "msg_stat_info_api");
  desc = TextMember(info, "desc");
}

}  // namespace ov_steadi
