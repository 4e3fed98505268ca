// The account record a login reply (or an anonymous join) creates and the authentication
// service keeps. It is filled completely before it is shared and only read afterwards; the
// host sees it as IOVAccountInfo.
#pragma once

#include <string>

#include "iov_account_info.h"

namespace ovroom {

// Values of the login type.
enum tagOVLoginType : int {
  kOVLoginTypeAnonymous = 0,
  kOVLoginTypeUserPassword = 1,
  kOVLoginTypeAccountToken = 2,
  kOVLoginTypeSSOToken = 3,
};

class AccountInfo : public IOVAccountInfo {
 public:
  std::string getMobile() const override { return mobile; }
  std::string getAccountId() const override { return accountId; }
  std::string getAccountToken() const override { return accountToken; }
  std::string getAppKey() const override { return appKey; }
  std::string getPersonalRovorivId() const override { return personalRovorivId; }
  bool isValid() const override { return true; }
  std::string getShortId() const override { return shortId; }
  std::string getNickname() const override { return nickname; }

  std::string getImAppKey() const { return imAppKey; }
  std::string getLumrtcAppKey() const { return lumrtcAppKey; }
  std::string getImAccid() const { return imAccid; }
  std::string getImToken() const { return imToken; }

  int loginType = kOVLoginTypeAnonymous;
  std::string mobile;
  std::string accountId;
  std::string accountToken;
  std::string appKey;
  std::string imAppKey;
  std::string lumrtcAppKey;
  std::string imAccid;
  std::string imToken;
  std::string personalRovorivId;
  std::string shortId;
  std::string nickname;
};

}  // namespace ovroom
