// The authentication service: logs in to the meeting server, then brings up the media engine and
// the IM login of the command channel with the keys the server returned; keeps the login state
// and the account, logs out, obeys the server's forced logout and saves beauty settings.
//
// Continuations run on its thread 0 "AuthService" until the kit lets it go; the thread runs them
// once the teardowns before the service ended (KitThread), so a login called meanwhile
// brings up the media engine and the IM session only after the last kit's went. The state is
// atomic and a login starts with a compare-exchange, the account sits behind a mutex and the
// listener sits in a ListenerSlot, so any thread may call in, and a removed listener may be
// destroyed at once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "extension/thread/framework_thread.h"
#include "iov_auth_service.h"
#include "kit/account_info.h"
#include "kit/borrowed_callback.h"
#include "kit/kit_access.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit/kit_thread.h"
#include "kit/listener_slot.h"
#include "manager/unregisted_callback_list.h"
#include "services/rovoriv/in_room_control_type.h"

namespace ovroom {

class LoginResponse;

// Values of onLoginStateChanged besides the login states.
enum LoginReport : int {
  kLoginReportEngineFailed = 4,
  kLoginReportLoggedOut = 7,
  kLoginReportLogoutFailed = 8,
};

class AuthService : public IOVAuthService, public Lendable {
 public:
  using SaveCompletion = std::function<void(int code, const std::string& message)>;

  // The code of a login the command channel refused to start (no IM step ran).
  static constexpr int kImStartRefusedCode = 10000;
  // saveBeautySettings: the text is not JSON.
  static constexpr int kBadSettingsText = 254;

  AuthService();
  ~AuthService() override;

  void setListener(IOVAuthListener* listener) override;
  void removeListener(IOVAuthListener* listener) override;
  int loginByAccount(const std::string& accountId, const std::string& accountToken) override;
  int loginBySSOToken(const std::string& ssoToken) override;
  int loginByPassword(const std::string& username, const std::string& password) override;
  int logout() override;
  int getLoginState() override { return loginState_.load(); }
  std::shared_ptr<IOVAccountInfo> getAccountInfo() override { return currentAccount(); }

  // Stores the state and tells the listener (state, 0, "").
  void setLoginState(int state);
  // Makes `account` current and tells the listener.
  void setAccountInfo(std::shared_ptr<AccountInfo> account);
  // The listener's onKickedOut, then logout.
  void kickOut();
  // 0 when sent; -3 (completion told -3) when not logged in; kBadSettingsText for text that is
  // not JSON. The completion runs on the transfer thread.
  int saveBeautySettings(const std::string& settings, const SaveCompletion& completion);
  // Every server command reaches this on thread 0; only the forced logout is acted on.
  void onChannelCommand(InRoomControlType type, int subType, const std::string& content);
  // Another client took the IM session over: the login ends on thread 0 as a forced logout ends
  // it, so the account does not stay logged in with a session that hears nothing any more.
  void onImKickedOut();

  std::shared_ptr<AccountInfo> currentAccount() const;

 private:
  // -4, 0, -1 or "start": true when the caller's login may go on (the state is then 1).
  bool beginLogin(int* result, const std::function<bool(const AccountInfo*)>& sameUser);
  template <typename Request>
  void postLogin(int loginType, std::shared_ptr<Request> request);
  void onLoginReply(int loginType, const std::shared_ptr<LoginResponse>& reply);
  void onLoginRefused(int code, const std::string& message);
  void onLoginAccepted(const std::shared_ptr<AccountInfo>& account);
  void onLoginCompleted(const std::shared_ptr<AccountInfo>& account);
  // Ends a login that cannot go on: state 3, the report and the login error.
  void failLogin(int report, int code, const std::string& message);
  void onImLoginFailed(int code);
  void fetchAccountSettings();
  void doLogout();
  void onLogoutDone(bool success, int code);
  void onForcedLogout();
  void tell(int state, int code, const std::string& message);
  void tellLoginError(int code, const std::string& message);
  void postToThread(std::function<void()> task);
  // `handler` for a thread this service does not own: see BorrowedCallback.
  template <typename Handler>
  auto borrowed(Handler handler) {
    return BorrowedCallback(this, std::move(handler));
  }

  ListenerSlot<IOVAuthListener> listener_;
  std::atomic<int> loginState_{0};
  mutable KitMutex accountMutex_;
  std::shared_ptr<AccountInfo> account_;
  std::string ssoToken_;  // under accountMutex_
  // A forced logout or a kick-out came while the login was under way: it ends the login once it
  // completed.
  std::atomic<bool> kickedWhileLoggingIn_{false};
  AutoUnregisterList commandRegistrations_;
  std::unique_ptr<KitThread> thread_;
  const base::scoped_refptr<base::SingleThreadTaskRunner> runner_;  // thread 0's
};

}  // namespace ovroom
