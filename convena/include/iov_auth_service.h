// Logging in to the meeting server (account and token, SSO token, user name and password) and
// out again, with the listener the host implements.
//
// ABI notes for hosts: texts by const reference, the account as std::shared_ptr; the listener is
// called on the caller's thread, the kit's transfer thread and its "AuthService" thread, and must
// stay valid until removeListener.
#pragma once

#include <memory>
#include <string>

#include "iov_account_info.h"

namespace ovroom {

// A reported outcome: a code and its message.
struct ErrorInfo {
  int code = 0;
  std::string message;
};

class IOVAuthListener {
 public:
  virtual ~IOVAuthListener() {}
  // 0 idle, 1 logging in, 2 logged in, 3 failed, 4 media engine failed to start, 7 logged out,
  // 8 logout failed.
  virtual void onLoginStateChanged(int state, const ErrorInfo& error) = 0;
  virtual void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo> account) = 0;
  virtual void onKickedOut() = 0;
  virtual void onLoginError(int code, const std::string& message) = 0;
};

class IOVAuthService {
 public:
  virtual ~IOVAuthService() {}

  virtual void setListener(IOVAuthListener* listener) = 0;
  // Clears the listener whatever pointer is given.
  virtual void removeListener(IOVAuthListener* listener) = 0;
  // 0 started (or the same user is logged in already), -1 another user is logged in, -4 a login
  // is under way.
  virtual int loginByAccount(const std::string& accountId, const std::string& accountToken) = 0;
  virtual int loginBySSOToken(const std::string& ssoToken) = 0;
  virtual int loginByPassword(const std::string& username, const std::string& password) = 0;
  // 0 started, -3 when not logged in.
  virtual int logout() = 0;
  // 0 idle, 1 logging in, 2 logged in, 3 failed.
  virtual int getLoginState() = 0;
  // Null when nobody is logged in.
  virtual std::shared_ptr<IOVAccountInfo> getAccountInfo() = 0;
};

}  // namespace ovroom
