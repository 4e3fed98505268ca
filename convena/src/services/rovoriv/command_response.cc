/*
 * Splits a meeting command's reply into code, message and result, and gives failed connections and
 * unreadable bodies a code and a localized text of their own.
 */
#include "services/rovoriv/command_response.h"

#include <json/json.h>

#include "http/http_json.h"
#include "kit/kit_access.h"
#include "kit_log.h"

namespace ovroom {

namespace {

constexpr int kStatusBase = 10000;

}  // namespace

void CommandResponseBase::parse(int replyStatus, const std::string& body) {
  // Logged at every level; meeting passwords and tokens in it are masked.
  KIT_LOG(ALOG_LEVEL_INFO) << "Send command reply, response code: " << replyStatus
                           << ", reply: " << MaskedBodyForLog(body) << ALOGEnd();
  status = replyStatus;
  // Drops the result of an earlier parse, so the failure returns below leave parsedRet() null.
  parsedRet_ = Json::Value();
  if (replyStatus != 200) {
    // Status 404 becomes 10404, which keeps it apart from a 404 in the body's own "code".
    code = replyStatus + kStatusBase;
    ret.clear();
    msg = GetKitAccess()->getLocalizedText("Failed_connect_server");
    return;
  }
  Json::Value root;
  std::optional<uint32_t> reply_code = 0;
  if (ReadJson(body, &root) && root.isObject()) {
    if (const Json::Value* member = json_read::Find(root, "code"))
      reply_code = json_read::AsUInt32(*member);
  } else {
    reply_code.reset();
  }
  if (!reply_code) {
    code = 200;
    ret.clear();
    msg = GetKitAccess()->getLocalizedText("Failed_parse_reply");
    return;
  }
  code = static_cast<int>(*reply_code);
  json_read::IfPresent(root, "msg", json_read::AsText, &msg);
  // removeMember stands first in the test, so parsedRet_ is filled even when the styled text is
  // not wanted.
  if (root.removeMember("ret", &parsedRet_) && keepsRetText()) ret = parsedRet_.toStyledString();
}

}  // namespace ovroom
