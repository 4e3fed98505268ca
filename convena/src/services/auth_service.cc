#include "services/auth_service.h"

#include <json/json.h>

#include <utility>

#include "controllers/ov_room_beauty_controller.h"
#include "extension/thread/service_threads.h"
#include "http/http_json.h"
#include "http/http_session_rovoriv_account.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit_log.h"
#include "manager/channel_controller.h"
#include "manager/http_controller.h"
#include "manager/rtc_manager.h"
#include "services/ov_convena.h"
#include "services/pre_room_service.h"
#include "services/rovoriv_service.h"
#include "services/settings_service.h"

namespace ovroom {

namespace {

// The app key is a credential of the deployment: shown only at the verbose log levels, as the
// kit's initialise shows it.
std::string AppKeyForLog(const OVConvenaOptions& options) {
  return options.logLevel <= 1 ? options.appKey : std::string();
}

}  // namespace

AuthService::AuthService()
    : thread_(std::make_unique<KitThread>(obase::kThreadAuthService, "AuthService")),
      runner_(thread_->task_runner()) {
  // Heard from now on, each on thread 0 in turn once the thread may run it: a forced logout the
  // channel hands on while a login completes is not lost, and what came of the last kit's session
  // is dropped there.
  CommandChannel* channel = CommandChannel::GetInstance();
  const CommandChannel::Post post =
      borrowed([this](std::function<void()> task) { postToThread(std::move(task)); });
  commandRegistrations_.add(channel->addCommandCallback(
      [this](InRoomControlType type, int subType, const std::string& content) {
        onChannelCommand(type, subType, content);
      },
      post));
  // The meeting service hears a kick-out while it exists and tells this service in turn.
  commandRegistrations_.add(channel->addKickoutCallback([this] { onForcedLogout(); }, post));
}

AuthService::~AuthService() {
  // The kit's let-go stopped every continuation before this. Thread 0 goes first, with what is
  // queued on it; once the unregistration returns no command is posted to it either.
  thread_->Stop();
  commandRegistrations_.runAll();
  thread_.reset();
  std::lock_guard<KitMutex> hold(accountMutex_);
  ssoToken_.clear();
  account_.reset();
}

void AuthService::setListener(IOVAuthListener* listener) {
  const KitEntry entry;
  listener_.set(listener);
}

// Returns once no report to the old listener runs on another thread, so the host may delete it.
void AuthService::removeListener(IOVAuthListener*) {
  const KitEntry entry;
  listener_.clear();
}

void AuthService::tell(int state, int code, const std::string& message) {
  listener_.notify([=](IOVAuthListener* listener) {
    listener->onLoginStateChanged(state, {code, message});
  });
}

void AuthService::tellLoginError(int code, const std::string& message) {
  listener_.notify([=](IOVAuthListener* listener) { listener->onLoginError(code, message); });
}

void AuthService::postToThread(std::function<void()> task) {
  PostToKitThread(runner_, OwnThreadCallback(this, std::move(task)));
}

std::shared_ptr<AccountInfo> AuthService::currentAccount() const {
  std::lock_guard<KitMutex> hold(accountMutex_);
  return account_;
}

void AuthService::setLoginState(int state) {
  loginState_ = state;
  tell(state, 0, "");
}

void AuthService::setAccountInfo(std::shared_ptr<AccountInfo> account) {
  {
    std::lock_guard<KitMutex> hold(accountMutex_);
    account_ = account;
  }
  listener_.notify([=](IOVAuthListener* listener) { listener->onAccountInfoChanged(account); });
}

bool AuthService::beginLogin(int* result, const std::function<bool(const AccountInfo*)>& sameUser) {
  int state = loginState_.load();
  for (;;) {
    if (state == kLoginStateLoggingIn) {
      *result = -4;
      return false;
    }
    if (state == kLoginStateLoggedIn) {
      std::shared_ptr<AccountInfo> account = currentAccount();
      *result = sameUser(account.get()) ? 0 : -1;
      return false;
    }
    // From idle or failed, exactly one caller moves the state to "logging in".
    if (loginState_.compare_exchange_weak(state, kLoginStateLoggingIn)) break;
  }
  kickedWhileLoggingIn_ = false;
  *result = 0;
  tell(kLoginStateLoggingIn, 0, "");
  return true;
}

int AuthService::loginByPassword(const std::string& username, const std::string& password) {
  const KitEntry entry;
  int result = 0;
  if (!beginLogin(&result, [&](const AccountInfo* account) {
        return account && !username.empty() && account->mobile == username;
      }))
    return result;
  const OVConvenaOptions options = KitOptions();
  KIT_LOG(ALOG_LEVEL_INFO) << "Login by password, username: " << username
                           << ", appkey: " << AppKeyForLog(options) << ALOGEnd();
  postLogin(kOVLoginTypeUserPassword,
            std::make_shared<LoginOVAccountRequest>(options.appKey, username, password));
  return 0;
}

int AuthService::loginByAccount(const std::string& accountId, const std::string& accountToken) {
  const KitEntry entry;
  int result = 0;
  if (!beginLogin(&result, [&](const AccountInfo* account) {
        return account && !accountId.empty() && account->accountId == accountId &&
               account->accountToken == accountToken;
      }))
    return result;
  const OVConvenaOptions options = KitOptions();
  KIT_LOG(ALOG_LEVEL_INFO) << "Login by orvale meeting account, account ID: " << accountId
                           << ALOGEnd();
  postLogin(kOVLoginTypeAccountToken,
            std::make_shared<LoginRequest>(options.appKey, accountId, accountToken));
  return 0;
}

int AuthService::loginBySSOToken(const std::string& ssoToken) {
  const KitEntry entry;
  int result = 0;
  if (!beginLogin(&result, [&](const AccountInfo*) {
        std::lock_guard<KitMutex> hold(accountMutex_);
        return !ssoToken.empty() && ssoToken_ == ssoToken;
      }))
    return result;
  const OVConvenaOptions options = KitOptions();
  KIT_LOG(ALOG_LEVEL_INFO) << "Login with SSO token, appkey: " << AppKeyForLog(options)
                           << ALOGEnd();
  {
    std::lock_guard<KitMutex> hold(accountMutex_);
    ssoToken_ = ssoToken;
  }
  postLogin(kOVLoginTypeSSOToken, std::make_shared<LoginSSORequest>(options.appKey, ssoToken));
  return 0;
}

template <typename Request>
void AuthService::postLogin(int loginType, std::shared_ptr<Request> request) {
  HttpRequestCompletion<Request, LoginResponse> completion =
      borrowed([this, loginType](const std::shared_ptr<Request>&,
                                 const std::shared_ptr<LoginResponse>& reply) {
        onLoginReply(loginType, reply);
      });
  HttpController::GetInstance()->postRequest<Request, LoginResponse>(request, completion);
}

void AuthService::onLoginReply(int loginType, const std::shared_ptr<LoginResponse>& reply) {
  KIT_LOG(ALOG_LEVEL_INFO) << "Login callback, result code: " << reply->code
                           << ", login type: " << loginType << ALOGEnd();
  if (reply->code != 200) {
    {
      std::lock_guard<KitMutex> hold(accountMutex_);
      ssoToken_.clear();
    }
    loginState_ = kLoginStateFailed;
    const int code = reply->code;
    const std::string message = reply->msg;
    postToThread([this, code, message] { onLoginRefused(code, message); });
    return;
  }
  if (loginType != kOVLoginTypeSSOToken) {
    std::lock_guard<KitMutex> hold(accountMutex_);
    ssoToken_.clear();
  }
  std::shared_ptr<AccountInfo> account = reply->getAccountInfo();
  if (!account) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "accountInfo is null." << ALOGEnd();
    failLogin(kLoginStateFailed, -1, reply->msg);
    return;
  }
  account->loginType = loginType;
  postToThread([this, account] { onLoginAccepted(account); });
}

void AuthService::onLoginRefused(int code, const std::string& message) {
  tell(kLoginStateFailed, code, message);
  loginState_ = kLoginStateIdle;
  tell(kLoginStateIdle, 0, "");
  tellLoginError(code, message);
}

void AuthService::failLogin(int report, int code, const std::string& message) {
  loginState_ = kLoginStateFailed;
  tell(report, code, message);
  tellLoginError(code, message);
}

void AuthService::onLoginAccepted(const std::shared_ptr<AccountInfo>& account) {
  OVSettingService* settings = KitSettingService();
  if (!settings) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "settingsService is null." << ALOGEnd();
    failLogin(kLoginStateFailed, -1, "");
    return;
  }
  settings->fetchGlobalConfig(account->appKey);
  const std::string log_dir = KitOptions().dataDirectory + OVConvena::kEngineLogFolder;
  int code = 0;
  if (!RtcManager::GetInstance()->init(&code, account->lumrtcAppKey, log_dir, false)) {
    failLogin(kLoginReportEngineFailed, code, "");
    return;
  }
  auto on_im_login = borrowed([this, account](bool success, unsigned im_code) {
    if (success) {
      postToThread([this, account] { onLoginCompleted(account); });
      return;
    }
    KIT_LOG(ALOG_LEVEL_ERROR) << "Failed to login to IM server." << ALOGEnd();
    const int code = static_cast<int>(im_code);
    postToThread([this, code] { onImLoginFailed(code); });
  });
  if (!CommandChannel::GetInstance()->channelStart(account->imAppKey, account->imAccid,
                                                   account->imToken, on_im_login)) {
    // No IM step will report: the login ends here, as an IM failure would end it.
    KIT_LOG(ALOG_LEVEL_ERROR) << "Failed to login to IM server." << ALOGEnd();
    onImLoginFailed(kImStartRefusedCode);
  }
}

void AuthService::onImLoginFailed(int code) {
  failLogin(kLoginStateFailed, code, "");
  RtcManager::GetInstance()->uninit();
}

void AuthService::onLoginCompleted(const std::shared_ptr<AccountInfo>& account) {
  setAccountInfo(account);
  loginState_ = kLoginStateLoggedIn;
  fetchAccountSettings();
  tell(kLoginStateLoggedIn, 0, "");
  if (kickedWhileLoggingIn_.exchange(false)) onForcedLogout();
}

void AuthService::fetchAccountSettings() {
  HttpRequestCompletion<AccountSettingsRequest, AccountSettingsResponse> completion =
      borrowed([](const std::shared_ptr<AccountSettingsRequest>&,
                  const std::shared_ptr<AccountSettingsResponse>& reply) {
        if (reply->code != 200) {
          KIT_LOG(ALOG_LEVEL_ERROR)
              << "Failed to parse account settings, error code: " << reply->code
              << ", error message: " << reply->msg << ALOGEnd();
          return;
        }
        // The saved level goes to the pre-room service's beauty controller (held, so a release
        // meanwhile does not delete it under the call).
        std::shared_ptr<OVPreRoomService> pre_room = KitPreRoomService();
        if (!pre_room) {
          KIT_LOG(ALOG_LEVEL_WARN) << "preRoomService is null." << ALOGEnd();
          return;
        }
        pre_room->beautyController()->setFaceBeautyParams(reply->getBeautyLevel(), false, nullptr);
      });
  HttpController::GetInstance()->postRequest<AccountSettingsRequest, AccountSettingsResponse>(
      std::make_shared<AccountSettingsRequest>(), completion);
}

int AuthService::logout() {
  const KitEntry entry;
  if (loginState_ != kLoginStateLoggedIn) return -3;
  postToThread([this] { doLogout(); });
  return 0;
}

void AuthService::doLogout() {
  // A connected meeting is left first: the engine goes below, and with it the channel.
  if (std::shared_ptr<RovorivService> meeting = KitMeetingService()) {
    std::shared_ptr<RovorivInfo> record = meeting->currentRecord();
    std::shared_ptr<AccountInfo> account = currentAccount();
    if (record && account && record->getScreenSharerAccountId() == account->accountId)
      RtcManager::GetInstance()->stopScreenCapture();
    if (meeting->isInMeeting()) meeting->leaveCurrentRoom(false);
  }
  {
    std::lock_guard<KitMutex> hold(accountMutex_);
    account_.reset();
  }
  RtcManager::GetInstance()->uninit();
  const bool started =
      CommandChannel::GetInstance()->channelStop(borrowed([this](bool success, unsigned code) {
        KIT_LOG(ALOG_LEVEL_INFO) << "IM logout callback, success: " << (success ? 1 : 0)
                                 << ALOGEnd();
        const int reported = static_cast<int>(code);
        postToThread([this, success, reported] { onLogoutDone(success, reported); });
      }));
  // Without an IM session to end (or with its end already under way) no callback comes: the
  // logout is done here, so the state does not stay "logged in" without an account.
  if (!started) onLogoutDone(true, 0);
}

void AuthService::onLogoutDone(bool success, int code) {
  loginState_ = kLoginStateIdle;
  tell(success ? kLoginReportLoggedOut : kLoginReportLogoutFailed, code, "");
}

void AuthService::kickOut() {
  listener_.notify([](IOVAuthListener* listener) { listener->onKickedOut(); });
  logout();
}

void AuthService::onChannelCommand(InRoomControlType type, int subType,
                                   const std::string& content) {
  if (type != kControlAccount) return;
  Json::Value parsed;
  const std::string shown = ReadJson(content, &parsed) ? WriteCompactJson(MaskCredentials(parsed))
                                                       : MaskedBodyForLog(content);
  KIT_LOG(ALOG_LEVEL_INFO) << "Received channel command, command type: " << static_cast<int>(type)
                           << ", command subtype : " << subType << ", content: " << shown
                           << ALOGEnd();
  onForcedLogout();
}

void AuthService::onImKickedOut() {
  postToThread([this] { onForcedLogout(); });
}

void AuthService::onForcedLogout() {
  // The channel takes pushes and session events from the login's last IM step (the session polls
  // from its first), before the login's completion runs here: one that comes meanwhile ends the
  // login once it completed.
  if (loginState_ == kLoginStateLoggingIn) {
    kickedWhileLoggingIn_ = true;
    return;
  }
  // The meeting service is looked at, never created; without one the kick-out goes on.
  std::shared_ptr<RovorivService> meeting = KitMeetingService();
  if (meeting && meeting->isInMeeting()) meeting->leaveCurrentRoom(false);
  listener_.notify([](IOVAuthListener* listener) { listener->onKickedOut(); });
  logout();
}

int AuthService::saveBeautySettings(const std::string& settings, const SaveCompletion& completion) {
  if (!KitIsInitialized() || loginState_ != kLoginStateLoggedIn) {
    // Reported, so a host's completion is never lost silently.
    if (completion) completion(-3, "");
    return -3;
  }
  Json::Value parsed;
  if (!ReadJson(settings, &parsed)) {
    KIT_LOG(ALOG_LEVEL_WARN) << "parse beauty settings is failed." << ALOGEnd();
    return kBadSettingsText;
  }
  HttpRequestCompletion<SaveAccountSettingsRequest, HttpSessionResponseBase> on_reply =
      borrowed([completion](const std::shared_ptr<SaveAccountSettingsRequest>&,
                            const std::shared_ptr<HttpSessionResponseBase>& reply) {
        if (completion) completion(reply->code, reply->msg);
        if (reply->code != 200) {
          KIT_LOG(ALOG_LEVEL_ERROR) << "save account settings failed! errcor code : " << reply->code
                                    << " error message :" << reply->msg << ALOGEnd();
        }
      });
  HttpController::GetInstance()->postRequest<SaveAccountSettingsRequest, HttpSessionResponseBase>(
      std::make_shared<SaveAccountSettingsRequest>(parsed), on_reply);
  return 0;
}

}  // namespace ovroom
