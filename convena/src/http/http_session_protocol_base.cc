/*
 * Supplies the headers, URL and log text that the concrete requests share, and turns an HTTP
 * answer into code, msg and ret. getHeaders layers its values: common ones, then the logged-in
 * account's, then the subclass hook's, and filters the result last. parse fills the envelope
 * fields before it calls parseRet, so an override reads its data from the ret member and runs only
 * when the code is 200.
 */
#include "http/http_session_protocol_base.h"

#include <exception>

#include "extension/device_id.h"
#include "http/http_json.h"
#include "kit/kit_access.h"
#include "kit_log.h"

namespace ovroom {

namespace internal {

std::string RequestLogText(const std::string& url, const HttpHeaderMap& headers,
                           const Json::Value& params, int log_level) {
  // Above level 1 the text after "headers: " stays empty, while the masked params are still
  // written.
  const std::string header_text = log_level <= 1 ? MaskedHeadersForLog(headers) : std::string();
  return "Post http request, url: " + url + ", headers: " + header_text +
         ", params: " + WriteCompactJson(MaskCredentials(params));
}

std::string ReplyLogText(int status, const std::string& body, int log_level) {
  std::string text = "Post http request reply, response code: " + std::to_string(status);
  if (log_level <= 1) text += ", content: " + MaskedBodyForLog(body);
  return text;
}

bool IsSafeHeaderText(const std::string& text) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the string
  // would end before it.
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace internal

// --- HttpSessionRequestBase ---

void HttpSessionRequestBase::getHeaders(HttpHeaderMap& headers) const {
  headers["Content-Type"] = "application/json;charset=utf-8";
  headers["clientType"] = "4";
  headers["rovorivSdkVersion"] = "1.9.0";
  // An id from the hook wins, by default the one in the kit's options; the device's own id is the
  // fallback for an empty one.
  const std::string device_id = onGetDeviceId();
  headers["deviceId"] = device_id.empty() ? obase::GetDeviceId() : device_id;

  const std::shared_ptr<KitAccess> kit = GetKitAccess();
  if (kit->hasAuthService() && kit->getLoginState() == kLoginStateLoggedIn) {
    if (std::shared_ptr<const AccountInfo> account = kit->getAccountInfo()) {
      if (!account->getAccountId().empty()) headers["accountId"] = account->getAccountId();
      if (!account->getAccountToken().empty()) headers["accountToken"] = account->getAccountToken();
      if (!account->getAppKey().empty()) headers["appKey"] = account->getAppKey();
    }
  }
  // Runs after the account headers so that a subclass can replace them, and before the filter so
  // that its values are checked too.
  onGetHeaders(headers);

  // Values come from the host's options, server replies and a stored file: a line break in one
  // would add header lines of its own.
  for (auto it = headers.begin(); it != headers.end();) {
    if (internal::IsSafeHeaderText(it->first) && internal::IsSafeHeaderText(it->second)) {
      ++it;
      continue;
    }
    KIT_LOG(ALOG_LEVEL_WARN) << "Header left out, its value holds a line break: " << it->first
                             << ALOGEnd();
    // erase returns the next valid iterator, so this branch must not advance it again.
    it = headers.erase(it);
  }
}

int HttpSessionRequestBase::getLogLevel() const {
  return GetKitAccess()->getOptions().httpLogLevel;
}

std::string HttpSessionRequestBase::onGetBaseUrl() const {
  return GetKitAccess()->getOptions().serverBaseUrl;
}

std::string HttpSessionRequestBase::onGetUrl() const {
  return getBaseUrl() + getPathPrefix() + "/" + getPath();
}

std::string HttpSessionRequestBase::onGetDeviceId() const {
  return GetKitAccess()->getOptions().deviceId;
}

// --- HttpSessionResponseBase ---

void HttpSessionResponseBase::parse(int status, const std::string& body) {
  const std::shared_ptr<KitAccess> kit = GetKitAccess();
  KIT_LOG(ALOG_LEVEL_INFO) << internal::ReplyLogText(status, body, kit->getOptions().httpLogLevel)
                           << ALOGEnd();

  code = status;
  if (status != 200) {
    // A string has no members, so a later Find on ret gives null.
    ret = Json::Value("");
    msg = kit->getLocalizedText("Failed_connect_server");
    return;
  }

  Json::Value root;
  const bool readable = ReadJson(body, &root) && root.isObject();
  const Json::Value* code_member = readable ? json_read::Find(root, "code") : nullptr;
  std::optional<uint32_t> body_code;
  if (code_member) body_code = json_read::AsUInt32(*code_member);
  // A missing "code" is accepted and leaves the 200 from the status; only one that is present but
  // does not convert fails the reply.
  if (!readable || (code_member && !body_code)) {
    ret = Json::Value("");
    msg = kit->getLocalizedText("Failed_parse_reply");
    code = kUnreadableReplyCode;
    parseFailed = true;
    return;
  }

  if (body_code) code = static_cast<int>(*body_code);
  json_read::IfPresent(root, "msg", json_read::AsText, &msg);
  if (const Json::Value* member = json_read::Find(root, "ret")) ret = *member;
  // With status 200 and body {"code":402,"msg":"x"}, code becomes 402 and msg "x", and parseRet is
  // skipped; ret has already been stored if present.
  if (code != 200) return;
  try {
    parseRet();
  } catch (const std::exception& error) {
    // The reads are type-checked; this only keeps a surprise from ending the transfer thread.
    KIT_LOG(ALOG_LEVEL_ERROR) << "Reading the reply failed: " << error.what() << ALOGEnd();
  }
}

}  // namespace ovroom
