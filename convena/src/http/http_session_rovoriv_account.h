// The meeting REST account calls: the three logins and the account settings, with their replies.
// Requests are built by the kit's services and shared with the HTTP controller; replies are
// parsed on the transfer thread.
#pragma once

#include <json/json.h>

#include <memory>
#include <string>

#include "http/http_session_protocol_base.h"
#include "kit/kit_access.h"

namespace ovroom {

class LoginRequest : public HttpSessionRequestBase {
 public:
  LoginRequest(std::string appKey, std::string accountId, std::string accountToken);

 protected:
  std::string onGetPath() const override { return "account/login"; }
  void onGetHeaders(HttpHeaderMap& headers) const override;

 private:
  std::string appKey_;
  std::string accountId_;
  std::string accountToken_;
};

class LoginOVAccountRequest : public HttpSessionRequestBase {
 public:
  LoginOVAccountRequest(std::string appKey, std::string username, std::string password);

 protected:
  std::string onGetPath() const override { return "account/loginByUsernamePassword"; }
  void onGetHeaders(HttpHeaderMap& headers) const override;
  // "password" carries the salted digest, computed anew each time; the password never leaves.
  void onGetParams(Json::Value& params) const override;

 private:
  std::string appKey_;
  std::string username_;
  std::string password_;
};

class LoginSSORequest : public HttpSessionRequestBase {
 public:
  // The app key is kept but not sent.
  LoginSSORequest(std::string appKey, std::string ssoToken);

 protected:
  std::string onGetPath() const override { return "account/loginBySSOToken"; }
  void onGetParams(Json::Value& params) const override;

 private:
  std::string appKey_;
  std::string ssoToken_;
};

class AccountSettingsRequest : public HttpSessionRequestBase {
 protected:
  std::string onGetPath() const override { return "account/settings/get"; }
};

class SaveAccountSettingsRequest : public HttpSessionRequestBase {
 public:
  explicit SaveAccountSettingsRequest(Json::Value settings);

 protected:
  std::string onGetPath() const override { return "account/settings/save"; }
  void onGetParams(Json::Value& params) const override { params = settings_; }

 private:
  Json::Value settings_;
};

class LoginResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  // Empty unless a 200 reply was read.
  const std::shared_ptr<AccountInfo>& getAccountInfo() const { return accountInfo; }

  std::shared_ptr<AccountInfo> accountInfo;
};

class AccountSettingsResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  bool isBeautyEnabled() const { return beautyEnabled; }
  int getBeautyLevel() const { return beautyLevel; }

  bool beautyEnabled = false;
  int beautyLevel = 0;
};

}  // namespace ovroom
