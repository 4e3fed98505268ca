// What the meeting server client reads of the room kit: the options, the localized texts, the
// login state and account, the meeting members and the live switch. The kit root implements
// `KitAccess` and installs itself; until one is installed every read gives the kit's defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/account_info.h"

namespace ovroom {

// Login states of the authentication service.
enum LoginState : int {
  kLoginStateIdle = 0,
  kLoginStateLoggingIn = 1,
  kLoginStateLoggedIn = 2,
  kLoginStateFailed = 3,
};

// The three option fields the REST requests read.
struct KitHttpOptions {
  std::string deviceId;       // empty when the host gave none
  int httpLogLevel = 2;       // at 1 or below headers and reply bodies are logged
  std::string serverBaseUrl;  // ends with "/"
};

// Every operation may be called from any thread at any time.
class KitAccess {
 public:
  virtual ~KitAccess() = default;

  virtual KitHttpOptions getOptions() const = 0;
  // The host's text for the key, or the key itself.
  virtual std::string getLocalizedText(const std::string& key) const = 0;

  // False when the kit has no authentication service.
  virtual bool hasAuthService() const = 0;
  virtual int getLoginState() const = 0;
  // Empty when there is no account record.
  virtual std::shared_ptr<const AccountInfo> getAccountInfo() const = 0;

  // False when the kit's room service is not the meeting service.
  virtual bool hasMeetingService() const = 0;
  // The account id of the member with that media uid; false when there is none.
  virtual bool findMemberAccountIdByUid(uint64_t uid, std::string* account_id) const = 0;

  // The live-streaming switch of the global configuration; false without a settings service.
  virtual bool isLiveEnabled() const = 0;
};

// Installs the kit (null uninstalls it). The accessor keeps a shared reference, so a reader
// never sees a kit destroyed under it.
void SetKitAccess(std::shared_ptr<KitAccess> kit);
// The installed kit, or one that answers with the defaults.
std::shared_ptr<KitAccess> GetKitAccess();

}  // namespace ovroom
