/*
 * Fills in the login and settings calls: each request puts its credentials in headers or body
 * through the base class's hooks, and each reply copies fields out of the ret that parse has
 * stored. Reply fields are read only when present, so an absent or mistyped one keeps its default.
 */
#include "http/http_session_rovoriv_account.h"

#include <utility>

#include "http/http_json.h"
#include "http/http_session_rovoriv_common.h"

namespace ovroom {

namespace {

using json_read::AsBool;
using json_read::AsText;
using json_read::AsUInt32;
using json_read::Find;
using json_read::IfPresent;

}  // namespace

LoginRequest::LoginRequest(std::string appKey, std::string accountId, std::string accountToken)
    : appKey_(std::move(appKey)),
      accountId_(std::move(accountId)),
      accountToken_(std::move(accountToken)) {}

// The base runs this hook after adding the current account's headers, so these three values
// replace them even if another account is logged in.
void LoginRequest::onGetHeaders(HttpHeaderMap& headers) const {
  headers["appKey"] = appKey_;
  headers["accountId"] = accountId_;
  headers["accountToken"] = accountToken_;
}

LoginOVAccountRequest::LoginOVAccountRequest(std::string appKey, std::string username,
                                             std::string password)
    : appKey_(std::move(appKey)), username_(std::move(username)), password_(std::move(password)) {}

void LoginOVAccountRequest::onGetHeaders(HttpHeaderMap& headers) const {
  // Replaces only the app key; accountId and accountToken from a logged-in account would still be
  // sent.
  headers["appKey"] = appKey_;
}

void LoginOVAccountRequest::onGetParams(Json::Value& params) const {
  params["username"] = username_;
  params["password"] = SaltedMd5Hex(password_);
}

LoginSSORequest::LoginSSORequest(std::string appKey, std::string ssoToken)
    : appKey_(std::move(appKey)), ssoToken_(std::move(ssoToken)) {}

void LoginSSORequest::onGetParams(Json::Value& params) const { params["ssoToken"] = ssoToken_; }

SaveAccountSettingsRequest::SaveAccountSettingsRequest(Json::Value settings)
    : settings_(std::move(settings)) {}

void LoginResponse::parseRet() {
  // A fresh object per reply, so holders of an earlier pointer keep their data unchanged. It is
  // set before the reads, hence non-null even when ret carries none of the fields.
  accountInfo = std::make_shared<AccountInfo>();
  AccountInfo& account = *accountInfo;
  IfPresent(ret, "accountId", AsText, &account.accountId);
  IfPresent(ret, "accountToken", AsText, &account.accountToken);
  IfPresent(ret, "appKey", AsText, &account.appKey);
  IfPresent(ret, "imAppKey", AsText, &account.imAppKey);
  IfPresent(ret, "lumrtcAppKey", AsText, &account.lumrtcAppKey);
  IfPresent(ret, "imAccid", AsText, &account.imAccid);
  IfPresent(ret, "imToken", AsText, &account.imToken);
  IfPresent(ret, "personalRovorivId", AsText, &account.personalRovorivId);
  IfPresent(ret, "shortId", AsText, &account.shortId);
  IfPresent(ret, "nickname", AsText, &account.nickname);
  IfPresent(ret, "mobile", AsText, &account.mobile);
}

void AccountSettingsResponse::parseRet() {
  const Json::Value* settings = Find(ret, "settings");
  const Json::Value* beauty = settings ? Find(*settings, "beauty") : nullptr;
  // Without "settings" or "beauty" the fields keep their values, false and 0 in a new response.
  if (!beauty) return;
  IfPresent(*beauty, "enable", AsBool, &beautyEnabled);
  IfPresent(*beauty, "level", AsUInt32, &beautyLevel);
}

}  // namespace ovroom
