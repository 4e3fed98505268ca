// The authentication service through the kit, end to end against the fake meeting server: the
// REST login, the media engine stand-in and the IM stand-in's login at the same server.
#include "services/auth_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../posted_before.h"
#include "../thread_reports.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "http/http_json.h"
#include "iov_convena.h"
#include "manager/channel_controller.h"
#include "ovrtc/ovrtc_testing.h"
#include "services/ov_convena.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"
#include "vok/vok_standin_control.h"

namespace ovroom {
namespace {

using ov_testing::FakeMeetingReply;
using ov_testing::FakeMeetingServer;
using ov_testing::WaitUntil;
using Texts = std::vector<std::string>;

constexpr char kImAccount[] = "fake-im-account";

class RecordingListener : public IOVAuthListener {
 public:
  void onLoginStateChanged(int state, const ErrorInfo& error) override {
    reports.Add("state " + std::to_string(state) + " " + std::to_string(error.code) + " " +
                error.message);
  }
  void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo> account) override {
    reports.Add("account " + (account ? account->getAccountId() : std::string("none")));
  }
  void onKickedOut() override { reports.Add("kicked"); }
  void onLoginError(int code, const std::string& message) override {
    reports.Add("error " + std::to_string(code) + " " + message);
  }
  Reports reports;
};

class AuthServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SSL_CERT_FILE", FakeMeetingServer::CaFile().c_str(), 1); }
  void SetUp() override {
    ovrtc::standin::Reset();
    setenv("VOK_STANDIN_URL", server_.BaseUrl().c_str(), 1);
    server_.SeedUser({"alice", "secret", ""});
    OVConvenaOptions options;
    options.appKey = "app-1";
    options.dataDirectory = data_.Child("data");
    options.customHost = server_.BaseUrl();
    ASSERT_TRUE(createOVConvena()->initialize(options));
    auth_ = static_cast<AuthService*>(createOVConvena()->getAuthService());
    ASSERT_NE(auth_, nullptr);
    auth_->setListener(&listener_);
  }
  void TearDown() override {
    destroyOVConvena();
    vok::standin::HoldLoginSteps(false);
    unsetenv("VOK_STANDIN_URL");
  }

  // Waits for the listener's `count`th report and returns them all.
  Texts ReportsAfter(size_t count) {
    EXPECT_TRUE(listener_.reports.WaitFor(count)) << "reports so far: " << Joined();
    return listener_.reports.Texts();
  }
  // The IM session's polls the server answered.
  size_t Polls() {
    size_t count = 0;
    for (const auto& request : server_.transport().Requests()) count += request.path == "/im/poll";
    return count;
  }
  std::string Joined() {
    std::string all;
    for (const std::string& text : listener_.reports.Texts()) all += "[" + text + "]";
    return all;
  }
  void LogIn() {
    ASSERT_EQ(0, auth_->loginByPassword("alice", "secret"));
    ASSERT_EQ((Texts{"state 1 0 ", "account fake-account", "state 2 0 "}), ReportsAfter(3));
  }

  ov_testing::TempDir data_;
  FakeMeetingServer server_;
  RecordingListener listener_;
  AuthService* auth_ = nullptr;
};

TEST_F(AuthServiceTest, PasswordLoginBringsUpTheEngineAndTheImSessionAndLogoutEndsBoth) {
  LogIn();
  EXPECT_EQ(kLoginStateLoggedIn, auth_->getLoginState());
  ASSERT_NE(auth_->getAccountInfo(), nullptr);
  EXPECT_EQ("fake-token", auth_->getAccountInfo()->getAccountToken());
  std::string key, dir;
  ASSERT_TRUE(ovrtc::standin::LastContext(nullptr, &key, &dir));
  EXPECT_EQ("fake-rtc-app", key);
  EXPECT_EQ(data_.Child("data") + "/OvRTC", dir);
  EXPECT_EQ(1, ovrtc::standin::LiveEngines());
  EXPECT_EQ(Texts{kImAccount}, server_.ImAccounts());
  // The global configuration again with the account's app key, and the account settings with the
  // account's headers.
  ASSERT_TRUE(WaitUntil([&] { return !server_.RequestsFor("account/settings/get").empty(); }));
  EXPECT_EQ("fake-token", server_.RequestsFor("account/settings/get")[0].Header("accountToken"));
  ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor("config/global").size() == 2; }));
  // The fetch of the initialisation may still be on its way: either may arrive first.
  Texts app_keys;
  for (const auto& request : server_.RequestsFor("config/global"))
    app_keys.push_back(request.Header("appKey"));
  std::sort(app_keys.begin(), app_keys.end());
  EXPECT_EQ((Texts{"app-1", "fake-app"}), app_keys);

  // Logged in: the same user (by the account's mobile) is 0, anyone else -1, nothing sent.
  EXPECT_EQ(0, auth_->loginByPassword("13800000000", "whatever"));
  EXPECT_EQ(-1, auth_->loginByPassword("bob", "secret"));
  EXPECT_EQ(-1, auth_->loginBySSOToken("sso"));
  EXPECT_EQ(-1, auth_->loginByAccount("", ""));
  EXPECT_EQ(1u, server_.RequestsFor("account/loginByUsernamePassword").size());

  ASSERT_EQ(0, auth_->logout());
  EXPECT_EQ("state 7 10200 ", ReportsAfter(4)[3]);
  EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
  EXPECT_EQ(nullptr, auth_->getAccountInfo());
  EXPECT_TRUE(server_.ImAccounts().empty());
  EXPECT_EQ(0, ovrtc::standin::LiveEngines());
  EXPECT_EQ(-3, auth_->logout());
}

TEST_F(AuthServiceTest, ARefusedPasswordReportsTheServersCodeAndANewLoginIsAccepted) {
  ASSERT_EQ(0, auth_->loginByPassword("alice", "wrong"));
  EXPECT_EQ((Texts{"state 1 0 ", "state 3 401 wrong user name or password", "state 0 0 ",
                   "error 401 wrong user name or password"}),
            ReportsAfter(4));
  EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
  EXPECT_EQ(0, ovrtc::standin::LiveEngines());
  ASSERT_EQ(0, auth_->loginByPassword("alice", "secret"));
  EXPECT_EQ("state 2 0 ", ReportsAfter(7)[6]);
}

TEST_F(AuthServiceTest, ASecondLoginWhileOneIsUnderWayIsRefusedAndSendsNothing) {
  FakeMeetingReply held = FakeMeetingServer::CannedReply("account/login");
  held.transport.hold = true;
  server_.SetReply("account/login", held);
  ASSERT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));
  EXPECT_EQ(-4, auth_->loginByAccount("fake-account", "fake-token"));
  EXPECT_EQ(-4, auth_->loginByPassword("alice", "secret"));
  EXPECT_EQ(kLoginStateLoggingIn, auth_->getLoginState());
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  server_.transport().ReleaseAllHeld();
  EXPECT_EQ("state 2 0 ", ReportsAfter(3)[2]);
  EXPECT_EQ(1u, server_.RequestsFor("account/login").size());
  EXPECT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));  // the same account
  EXPECT_EQ(-1, auth_->loginByAccount("fake-account", "other-token"));
}

TEST_F(AuthServiceTest, EveryFailingStepEndsTheLoginWithItsCodeAndLeavesTheServiceReady) {
  struct Case {
    const char* what;
    std::function<void()> script;
    Texts expected;  // after "state 1 0 "
  };
  const auto raw_reply = [](const std::string& body) {
    FakeMeetingReply reply;
    reply.use_raw_body = true;
    reply.raw_body = body;
    return reply;
  };
  const std::vector<Case> cases = {
      {"the IM login is refused",
       [&] { server_.RefuseImLogin(408); },
       {"state 3 10408 ", "error 10408 "}},
      {"the media engine does not start",
       [&] { ovrtc::standin::SetNextResult("initialize", 30001); },
       {"state 4 30001 ", "error 30001 "}},
      {"the account lacks its IM keys (the IM login cannot start)",
       [&] {
         FakeMeetingReply reply = FakeMeetingServer::CannedReply("account/login");
         reply.ret_json = R"({"accountId":7,"lumrtcAppKey":"k","imToken":["not","text"]})";
         server_.SetReply("account/login", reply);
       },
       {"state 3 10000 ", "error 10000 "}},
      {"the account has no media-engine key",
       [&] {
         FakeMeetingReply reply = FakeMeetingServer::CannedReply("account/login");
         reply.ret_json = R"({"accountId":"a"})";
         server_.SetReply("account/login", reply);
       },
       {"state 4 -1 ", "error -1 "}},
      {"a 200 reply that is not JSON",
       [&] { server_.SetReply("account/login", raw_reply("<html>")); },
       {"state 3 -1 Failed_parse_reply", "state 0 0 ", "error -1 Failed_parse_reply"}},
      {"a JSON reply that is no object",
       [&] { server_.SetReply("account/login", raw_reply(R"([{"code":200}])")); },
       {"state 3 -1 Failed_parse_reply", "state 0 0 ", "error -1 Failed_parse_reply"}},
      {"an expired account token",
       [&] { server_.ExpireAccountToken("fake-token"); },
       {"state 3 401 account token expired", "state 0 0 ", "error 401 account token expired"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    listener_.reports.Clear();
    c.script();
    ASSERT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));
    Texts expected = {"state 1 0 "};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(expected, ReportsAfter(expected.size()));
    EXPECT_NE(kLoginStateLoggingIn, auth_->getLoginState());
    EXPECT_EQ(nullptr, auth_->getAccountInfo());
    // Nothing is left running: no engine and no IM session.
    EXPECT_TRUE(WaitUntil([] { return ovrtc::standin::LiveEngines() == 0; }));
    EXPECT_TRUE(server_.ImAccounts().empty());

    // The service takes the next login.
    server_.ResetReplies();
    server_.RefuseImLogin(0);
    ASSERT_EQ(0, auth_->loginByPassword("alice", "secret"));
    EXPECT_EQ("state 2 0 ", ReportsAfter(expected.size() + 3).back());
    ASSERT_EQ(0, auth_->logout());
    EXPECT_EQ("state 7 10200 ", ReportsAfter(expected.size() + 4).back());
  }
}

TEST_F(AuthServiceTest, SsoLoginSendsTheTokenAloneAndRemembersItForTheSameUserCheck) {
  ASSERT_EQ(0, auth_->loginBySSOToken("sso-1"));
  EXPECT_EQ("state 2 0 ", ReportsAfter(3)[2]);
  const auto requests = server_.RequestsFor("account/loginBySSOToken");
  ASSERT_EQ(1u, requests.size());
  Json::Value body;
  ASSERT_TRUE(ReadJson(requests[0].body, &body));
  EXPECT_EQ("sso-1", body["ssoToken"].asString());
  EXPECT_EQ(1u, body.size());
  EXPECT_EQ(0, auth_->loginBySSOToken("sso-1"));
  EXPECT_EQ(-1, auth_->loginBySSOToken("sso-2"));
  EXPECT_EQ(-1, auth_->loginBySSOToken(""));
}

TEST_F(AuthServiceTest, AForcedLogoutPushReportsTheKickOutAndLogsOut) {
  LogIn();
  ASSERT_TRUE(server_.WaitForPoll(kImAccount));
  server_.PushMessage(kImAccount, R"({"type":110,"data":{}})");  // not for this service
  server_.PushMessage(kImAccount, R"({"type":1000,"data":{"password":"p"}})");
  const Texts reports = ReportsAfter(5);
  EXPECT_EQ((Texts{"kicked", "state 7 10200 "}), Texts(reports.begin() + 3, reports.end()));
  // Run on the service's thread, not on the channel's that handed it on.
  EXPECT_EQ(obase::kThreadAuthService, listener_.reports.ThreadIds()[3]);
  EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
  EXPECT_TRUE(server_.ImAccounts().empty());
}

// The server may push a forced logout as soon as the IM session polls, before the login is
// reported: the push is sent while the account is being told (the login's last step), and the
// report returns only once the channel handed it on. It still logs the account out.
TEST_F(AuthServiceTest, AForcedLogoutPushedWhileTheLoginEndsIsNotLost) {
  class PushingListener : public RecordingListener {
   public:
    explicit PushingListener(FakeMeetingServer* server) : server_(server) {}
    void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo> account) override {
      RecordingListener::onAccountInfoChanged(account);
      if (!account || pushed_.exchange(true)) return;
      std::atomic<bool> handed_on{false};
      const std::function<void()> unregister = CommandChannel::GetInstance()->addCommandCallback(
          [&](InRoomControlType type, int, const std::string&) {
            if (type == kControlAccount) handed_on = true;
          });
      server_->PushMessage(kImAccount, R"({"type":1000,"data":{"password":"p"}})");
      EXPECT_TRUE(WaitUntil([&] { return handed_on.load(); }));
      unregister();
    }

   private:
    FakeMeetingServer* const server_;
    std::atomic<bool> pushed_{false};
  };
  PushingListener listener(&server_);
  auth_->setListener(&listener);
  ASSERT_EQ(0, auth_->loginByPassword("alice", "secret"));
  EXPECT_TRUE(listener.reports.WaitFor(5));
  EXPECT_EQ((Texts{"state 1 0 ", "account fake-account", "state 2 0 ", "kicked", "state 7 10200 "}),
            listener.reports.Texts());
  auth_->removeListener(&listener);
}

// The server pushes a forced logout the moment the kit's IM session is open: the first poll's
// reply brings it before the IM login's last step put the kit's receiver in place (the steps held
// until the push was taken), or while the steps race it. The account is logged out either way.
TEST_F(AuthServiceTest, AForcedLogoutPushedAsTheImSessionOpensLogsTheAccountOut) {
  for (const bool hold_steps : {true, false}) {
    SCOPED_TRACE(hold_steps ? "the login's steps held" : "the steps racing the push");
    listener_.reports.Clear();
    const size_t polls = Polls();
    vok::standin::HoldLoginSteps(hold_steps);
    ASSERT_EQ(0, auth_->loginByPassword("alice", "secret"));
    ASSERT_TRUE(WaitUntil([&] { return server_.ImAccounts() == Texts{kImAccount}; }));
    server_.PushMessage(kImAccount, R"({"type":1000,"data":{}})");
    if (hold_steps) {
      ASSERT_TRUE(server_.WaitUntilPushesTaken(kImAccount));
      EXPECT_EQ(polls + 1, Polls());  // answered: the first took it, the next is held open
      vok::standin::HoldLoginSteps(false);
    }
    EXPECT_EQ(
        (Texts{"state 1 0 ", "account fake-account", "state 2 0 ", "kicked", "state 7 10200 "}),
        ReportsAfter(5));
    EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
    EXPECT_TRUE(server_.ImAccounts().empty());
  }
}

// A forced logout comes while a login is under way, and that login then fails: it was for that
// login only, and the next login, which succeeds, stays logged in.
TEST_F(AuthServiceTest, AForcedLogoutDuringALoginThatFailsDoesNotEndTheNextLogin) {
  server_.HoldReplies("account/loginByUsernamePassword", 1);
  ASSERT_EQ(0, auth_->loginByPassword("alice", "wrong"));
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  // As the SDK delivers it; run on the service's thread while the login is under way.
  CommandChannel::GetInstance()->onReceivedCommand("server", R"({"type":1000,"data":{}})", 0);
  std::atomic<bool> ran{false};
  obase::ThreadManager::PostTask(obase::kThreadCommandChannel, [&] {
    obase::ThreadManager::PostTask(obase::kThreadAuthService, [&] { ran = true; });
  });
  ASSERT_TRUE(WaitUntil([&] { return ran.load(); }));
  EXPECT_EQ(kLoginStateLoggingIn, auth_->getLoginState());
  server_.transport().ReleaseAllHeld();
  EXPECT_EQ((Texts{"state 1 0 ", "state 3 401 wrong user name or password", "state 0 0 ",
                   "error 401 wrong user name or password"}),
            ReportsAfter(4));

  ASSERT_EQ(0, auth_->loginByPassword("alice", "secret"));
  EXPECT_EQ("state 2 0 ", ReportsAfter(7)[6]);
  // Whatever the login's end does comes in the task that told it.
  ASSERT_TRUE(RanWhatWasPostedBefore(obase::kThreadAuthService));
  EXPECT_EQ(7u, listener_.reports.Texts().size()) << Joined();
  EXPECT_EQ(kLoginStateLoggedIn, auth_->getLoginState());
}

// Another client takes the IM session over while no meeting is under way, with or without a
// meeting service to hear it: the account is logged out as a forced logout does it, and nothing of
// the kit listens to the ended session any more.
TEST_F(AuthServiceTest, AnImKickOutOutsideAMeetingLogsTheAccountOut) {
  for (const bool meeting_service : {false, true}) {
    SCOPED_TRACE(meeting_service ? "a meeting service made" : "no meeting service");
    listener_.reports.Clear();
    if (meeting_service) {
      ASSERT_NE(nullptr, createOVConvena()->getRoomService());
    }
    LogIn();
    ASSERT_TRUE(server_.WaitForPoll(kImAccount));
    server_.PushKickout(kImAccount, 1, 2);
    const Texts reports = ReportsAfter(5);
    EXPECT_EQ((Texts{"kicked", "state 7 10200 "}), Texts(reports.begin() + 3, reports.end()));
    EXPECT_EQ(obase::kThreadAuthService, listener_.reports.ThreadIds()[3]);
    EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
    EXPECT_EQ(nullptr, auth_->getAccountInfo());
    EXPECT_TRUE(server_.ImAccounts().empty());
    EXPECT_EQ(0, ovrtc::standin::LiveEngines());
  }
}

// The kick-out comes while the login is under way (the IM session polls, its steps held): the
// login ends in "logged in", then the account is logged out at once.
TEST_F(AuthServiceTest, AnImKickOutDuringTheLoginLogsTheAccountOutOnceLoggedIn) {
  vok::standin::HoldLoginSteps(true);
  ASSERT_EQ(0, auth_->loginByPassword("alice", "secret"));
  ASSERT_TRUE(server_.WaitForPoll(kImAccount));
  // Told after the service, which posts the kick-out to its thread as it hears it.
  std::atomic<bool> heard{false};
  const std::function<void()> unregister =
      CommandChannel::GetInstance()->addKickoutCallback([&] { heard = true; });
  server_.PushKickout(kImAccount, 1, 2);
  ASSERT_TRUE(WaitUntil([&] { return heard.load(); }));
  unregister();
  ASSERT_TRUE(RanWhatWasPostedBefore(obase::kThreadAuthService));
  EXPECT_EQ(kLoginStateLoggingIn, auth_->getLoginState());
  vok::standin::HoldLoginSteps(false);
  EXPECT_EQ((Texts{"state 1 0 ", "account fake-account", "state 2 0 ", "kicked", "state 7 10200 "}),
            ReportsAfter(5));
  EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
  EXPECT_TRUE(server_.ImAccounts().empty());
  EXPECT_EQ(0, ovrtc::standin::LiveEngines());
}

TEST_F(AuthServiceTest, ALogoutWithoutAnImSessionFinishesAtOnce) {
  LogIn();
  CommandChannel::GetInstance()->release();  // the SDK is gone: no logout callback will come
  ASSERT_EQ(0, auth_->logout());
  EXPECT_EQ("state 7 0 ", ReportsAfter(4)[3]);
  EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
  EXPECT_EQ(nullptr, auth_->getAccountInfo());
}

// A listener whose account report waits at a gate; calls that reach it once destroyed are
// counted by address, without reading the freed object.
class GatedListener : public IOVAuthListener {
 public:
  GatedListener() {
    std::lock_guard<std::mutex> hold(LiveMutex());
    Live().insert(this);
  }
  ~GatedListener() override {
    std::lock_guard<std::mutex> hold(LiveMutex());
    Live().erase(this);
  }
  void onLoginStateChanged(int, const ErrorInfo&) override { Check(); }
  void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo>) override {
    if (!Check()) return;
    entered.set_value();
    released.wait();
  }
  void onKickedOut() override { Check(); }
  void onLoginError(int, const std::string&) override { Check(); }

  static std::atomic<int> calls_after_destruction;
  std::promise<void> entered;
  std::shared_future<void> released;

 private:
  bool Check() {
    std::lock_guard<std::mutex> hold(LiveMutex());
    if (Live().count(this)) return true;
    ++calls_after_destruction;
    return false;
  }
  static std::mutex& LiveMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::set<const void*>& Live() {
    static std::set<const void*> live;
    return live;
  }
};

std::atomic<int> GatedListener::calls_after_destruction{0};

TEST_F(AuthServiceTest, RemovingTheListenerWaitsForItsRunningReportAndNothingReachesItAfter) {
  std::promise<void> release;
  auto listener = std::make_unique<GatedListener>();
  listener->released = release.get_future().share();
  std::future<void> entered = listener->entered.get_future();
  auth_->setListener(listener.get());
  ASSERT_EQ(0, auth_->loginByPassword("alice", "secret"));
  // The login's account report runs on thread 0 and stays there until released.
  ASSERT_EQ(std::future_status::ready, entered.wait_for(std::chrono::seconds(10)));
  std::atomic<bool> removed{false};
  std::thread host([&] {
    auth_->removeListener(listener.get());
    removed = true;
  });
  EXPECT_FALSE(WaitUntil([&] { return removed.load(); }, std::chrono::milliseconds(200)));
  release.set_value();
  host.join();
  EXPECT_TRUE(removed.load());
  listener.reset();  // what a host does right after the removal returned

  // The login goes on to its end, and a logout after it, with nobody told.
  ASSERT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateLoggedIn; }));
  ASSERT_EQ(0, auth_->logout());
  ASSERT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateIdle; }));
  ASSERT_TRUE(RanWhatWasPostedBefore(obase::kThreadAuthService));
  EXPECT_EQ(0, GatedListener::calls_after_destruction.load());
}

TEST_F(AuthServiceTest, BeautySettingsAreSavedOnlyWhenLoggedInAndEveryOutcomeIsReported) {
  Reports saved;
  const auto record = [&](int code, const std::string& message) {
    saved.Add(std::to_string(code) + " " + message);
  };
  EXPECT_EQ(-3, auth_->saveBeautySettings(R"({"beauty":{"level":3,"enable":true}})", record));
  ASSERT_TRUE(saved.WaitFor(1));
  EXPECT_EQ("-3 ", saved.Texts()[0]);
  EXPECT_TRUE(server_.RequestsFor("account/settings/save").empty());

  LogIn();
  EXPECT_EQ(AuthService::kBadSettingsText, auth_->saveBeautySettings("{level: 3", record));
  EXPECT_EQ(0, auth_->saveBeautySettings(R"({"beauty":{"level":3,"enable":true}})", record));
  ASSERT_TRUE(saved.WaitFor(2));
  EXPECT_EQ("200 success", saved.Texts()[1]);
  EXPECT_EQ(-1, saved.ThreadIds()[1]);  // the transfer thread, no service thread
  const auto requests = server_.RequestsFor("account/settings/save");
  ASSERT_EQ(1u, requests.size());
  Json::Value body;
  ASSERT_TRUE(ReadJson(requests[0].body, &body));
  EXPECT_EQ(3, body["beauty"]["level"].asInt());
  EXPECT_EQ("fake-token", requests[0].Header("accountToken"));

  FakeMeetingReply refused;
  refused.code = 500;
  refused.msg = "busy";
  server_.SetReply("account/settings/save", refused);
  EXPECT_EQ(0, auth_->saveBeautySettings(R"({"beauty":{"level":0,"enable":false}})", record));
  ASSERT_TRUE(saved.WaitFor(3));
  EXPECT_EQ("500 busy", saved.Texts()[2]);
}

}  // namespace
}  // namespace ovroom
