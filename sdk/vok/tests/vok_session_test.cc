#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/exit_stop.h"
#include "base/threading/platform_thread.h"
#include "standin_http.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"
#include "testing/thread_named.h"
#include "testing/wait.h"
#include "vok/vok_sdk.h"
#include "vok/vok_standin_control.h"

namespace {

using ov_testing::FakeMeetingReply;
using ov_testing::FakeMeetingServer;

// What the SDK reported, one text per callback, with the thread each came on.
class Events {
 public:
  // Notifies under the lock: a waiter that sees the text may destroy this object as soon as it
  // has the lock back, so nothing here may touch it after the unlock.
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.push_back(text);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  bool WaitFor(size_t count, int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return texts_.size() >= count; });
  }
  // Waits (bounded) until one report reads `text`.
  bool WaitForText(const std::string& text, int timeout_ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
    });
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return texts_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> hold(mutex_);
    return threads_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.clear();
    threads_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
  std::vector<std::thread::id> threads_;
};

std::string Step(const vok::LoginRes& res) {
  return std::to_string(res.res_code) + "/" + std::to_string(res.login_step);
}

// A JSON array nested `depth` deep.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

FakeMeetingReply RawReply(const std::string& body) {
  FakeMeetingReply reply;
  reply.use_raw_body = true;
  reply.raw_body = body;
  return reply;
}

// The requests the server has had to `path`.
size_t RequestsTo(FakeMeetingServer* server, const std::string& path) {
  size_t count = 0;
  for (const auto& request : server->transport().Requests()) count += request.path == path;
  return count;
}

class VokSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SSL_CERT_FILE", FakeMeetingServer::CaFile().c_str(), 1); }

  void SetUp() override { ASSERT_TRUE(Init(server_.BaseUrl())); }
  void TearDown() override {
    vok::Client::Cleanup2();
    vok::standin::SetLocalSession(false);
    vok::standin::HoldLogout(false);
    vok::standin::HoldLoginSteps(false);
  }

  bool Init(const std::string& link) {
    vok::SDKConfig config;
    config.use_private_server = true;
    config.link = link;
    if (!vok::Client::Init("", data_.path(), "", config)) return false;
    vok::Client::RegKickoutCb([this](const vok::KickoutRes& res) {
      events_.Add("kickout " + std::to_string(res.client_type) + "/" + std::to_string(res.reason));
    });
    vok::Client::RegDisconnectCb([this] { events_.Add("disconnect"); });
    vok::Client::RegReloginCb(
        [this](const vok::LoginRes& res) { events_.Add("relogin " + Step(res)); });
    vok::PassThroughProxy::RegReceivedHttpMsgCb(
        [this](const std::string& sender, const std::string& body, uint64_t) {
          events_.Add("msg " + sender + " " + body);
        });
    return true;
  }

  // A new session on the same server, without scripted replies or earlier events.
  void Restart() {
    vok::Client::Cleanup2();  // joins the SDK's threads: no late callback follows
    server_.ResetReplies();
    events_.Clear();
    ASSERT_TRUE(Init(server_.BaseUrl()));
  }

  // Logs in and waits for the three steps.
  void LogIn(const std::string& accid) {
    ASSERT_TRUE(vok::Client::Login("im-app", accid, "im-token",
                                   [this](const vok::LoginRes& res) { events_.Add(Step(res)); }));
    ASSERT_TRUE(events_.WaitForText("200/3"));
    // Session events come from the poll thread and may interleave with the steps when the
    // first poll fails at once; the steps themselves keep their order.
    std::vector<std::string> steps;
    for (const std::string& text : events_.Texts()) {
      const bool is_step =
          text.find('/') != std::string::npos && text.find(' ') == std::string::npos;
      if (is_step) steps.push_back(text);
    }
    ASSERT_EQ(steps, (std::vector<std::string>{"200/1", "200/2", "200/3"}));
  }

  // Logs in with no receiver registered and has the server push `body`, which then waits for one.
  bool LogInWithAPushWaiting(const std::string& accid, const std::string& body) {
    LogIn(accid);
    if (HasFatalFailure()) return false;
    vok::PassThroughProxy::RegReceivedHttpMsgCb(nullptr);
    if (!server_.WaitForPoll(accid)) return false;
    server_.PushMessage(accid, body, "server-1");
    return server_.WaitUntilPushesTaken(accid);
  }

  ov_testing::TempDir data_;
  FakeMeetingServer server_;
  Events events_;
};

TEST_F(VokSessionTest, LoginReportsThreeStepsOnTheSdkThreadAndTheServerKnowsTheAccount) {
  LogIn("im-1");
  EXPECT_EQ(vok::Client::GetLoginState(), vok::kVOKLoginStateLogin);
  EXPECT_EQ(server_.ImAccounts(), std::vector<std::string>{"im-1"});
  for (std::thread::id id : events_.Threads()) EXPECT_NE(id, std::this_thread::get_id());
  const auto logins = server_.Requests();
  ASSERT_FALSE(logins.empty());
  EXPECT_EQ(logins.front().path, "/im/login");
  EXPECT_NE(logins.front().body.find("\"accid\":\"im-1\""), std::string::npos);
}

TEST_F(VokSessionTest, RefusedLoginFailsAtStepOneAndStaysLoggedOut) {
  server_.RefuseImLogin(408);
  ASSERT_TRUE(vok::Client::Login("im-app", "im-1", "im-token",
                                 [this](const vok::LoginRes& res) { events_.Add(Step(res)); }));
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.Texts(), std::vector<std::string>{"408/1"});
  EXPECT_EQ(vok::Client::GetLoginState(), vok::kVOKLoginStateUnLogin);
}

TEST_F(VokSessionTest, ServerThatIsDownGivesALoginFailureNotAHang) {
  vok::Client::Cleanup2();
  int port;
  {
    ov_testing::LoopbackHttpServer closed;  // its port is free again once it is gone
    port = closed.port();
  }
  ASSERT_TRUE(Init("http://127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(vok::Client::Login("im-app", "im-1", "im-token",
                                 [this](const vok::LoginRes& res) { events_.Add(Step(res)); }));
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.Texts(), std::vector<std::string>{"408/1"});
}

TEST_F(VokSessionTest, PushesAndSessionEventsArriveThroughTheLongPoll) {
  LogIn("im-1");
  ASSERT_TRUE(server_.WaitForPoll("im-1"));
  server_.PushMessage("im-1", R"({"type":100})", "server-1");
  ASSERT_TRUE(events_.WaitFor(4));
  ASSERT_TRUE(server_.WaitForPoll("im-1"));
  server_.PushRelogin("im-1", 415, 3);
  server_.PushKickout("im-1", 4, 2);
  ASSERT_TRUE(events_.WaitFor(6));
  const auto texts = events_.Texts();
  EXPECT_EQ(texts[3], R"(msg server-1 {"type":100})");
  EXPECT_EQ(texts[4], "relogin 415/3");
  EXPECT_EQ(texts[5], "kickout 4/2");
  EXPECT_EQ(vok::Client::GetLoginState(), vok::kVOKLoginStateUnLogin);
}

// A login whose step 3 registers the receiver, as the kit's does; the steps are recorded.
void LogInRegisteringAtTheLastStep(Events* events) {
  vok::PassThroughProxy::RegReceivedHttpMsgCb(nullptr);
  ASSERT_TRUE(vok::Client::Login("im-app", "im-1", "im-token", [events](const vok::LoginRes& res) {
    events->Add(Step(res));
    if (res.login_step != 3) return;
    vok::PassThroughProxy::RegReceivedHttpMsgCb(
        [events](const std::string& sender, const std::string& body, uint64_t) {
          events->Add("msg " + sender + " " + body);
        });
  }));
}

// The server pushes as soon as the session is open, so the first poll's reply brings pushes
// before the login's last step registers the receiver: they wait for it and reach it in the
// order they came, ahead of the next poll's.
TEST_F(VokSessionTest, PushesOfTheFirstPollWaitForTheReceiverTheLastStepRegisters) {
  vok::standin::HoldLoginSteps(true);
  ASSERT_NO_FATAL_FAILURE(LogInRegisteringAtTheLastStep(&events_));
  ASSERT_TRUE(ov_testing::WaitUntil(
      [&] { return server_.ImAccounts() == std::vector<std::string>{"im-1"}; }));
  server_.PushMessage("im-1", "first", "server-1");
  server_.PushMessage("im-1", "second", "server-1");
  ASSERT_TRUE(server_.WaitUntilPushesTaken("im-1"));
  EXPECT_TRUE(events_.Texts().empty());
  vok::standin::HoldLoginSteps(false);
  ASSERT_TRUE(events_.WaitForText("msg server-1 second"));
  server_.PushMessage("im-1", "third", "server-1");
  ASSERT_TRUE(events_.WaitForText("msg server-1 third"));
  EXPECT_EQ(events_.Texts(),
            (std::vector<std::string>{"200/1", "200/2", "200/3", "msg server-1 first",
                                      "msg server-1 second", "msg server-1 third"}));
}

// What waited for a receiver goes with its session: the next login's receiver never gets it.
TEST_F(VokSessionTest, APushThatWaitedForAReceiverEndsWithItsSession) {
  ASSERT_TRUE(LogInWithAPushWaiting("im-1", "old"));
  vok::Client::Logout(1, [this](int code) { events_.Add("logout " + std::to_string(code)); });
  ASSERT_TRUE(events_.WaitForText("logout 200"));
  Events again;
  ASSERT_NO_FATAL_FAILURE(LogInRegisteringAtTheLastStep(&again));
  ASSERT_TRUE(again.WaitForText("200/3"));
  ASSERT_TRUE(server_.WaitForPoll("im-1"));
  server_.PushMessage("im-1", "new", "server-1");
  ASSERT_TRUE(again.WaitForText("msg server-1 new"));
  EXPECT_EQ(again.Texts(),
            (std::vector<std::string>{"200/1", "200/2", "200/3", "msg server-1 new"}));
}

// A point a callback waits at until the test opens it; open at the latest when it goes, so no
// SDK thread is left waiting for a test that failed.
class Gate {
 public:
  ~Gate() { Open(); }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool WaitUntilReached() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, ov_testing::kWaitLimit, [this] { return reached_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// The receiver is registered while the first poll's pushes wait for it, and the SDK's thread that
// is to hand them on is still busy (the login's last step, held here): the next poll brings a push
// meanwhile, which waits behind them instead of reaching the receiver first.
TEST_F(VokSessionTest, APushThatComesBeforeTheHeldOnesWereHandedOnWaitsBehindThem) {
  vok::standin::HoldLoginSteps(true);
  vok::PassThroughProxy::RegReceivedHttpMsgCb(nullptr);
  Gate last_step;
  ASSERT_TRUE(vok::Client::Login("im-app", "im-1", "im-token", [&](const vok::LoginRes& res) {
    events_.Add(Step(res));
    if (res.login_step != 3) return;
    vok::PassThroughProxy::RegReceivedHttpMsgCb(
        [this](const std::string& sender, const std::string& body, uint64_t) {
          events_.Add("msg " + sender + " " + body);
        });
    last_step.Pass();
  }));
  ASSERT_TRUE(server_.WaitForPoll("im-1"));
  server_.PushMessage("im-1", "first", "server-1");
  server_.PushMessage("im-1", "second", "server-1");
  ASSERT_TRUE(server_.WaitUntilPushesTaken("im-1"));
  vok::standin::HoldLoginSteps(false);
  ASSERT_TRUE(last_step.WaitUntilReached());
  server_.PushMessage("im-1", "third", "server-1");
  ASSERT_TRUE(server_.WaitUntilPushesTaken("im-1"));  // handed on by its poll
  last_step.Open();
  ASSERT_TRUE(events_.WaitFor(6));
  EXPECT_EQ(events_.Texts(),
            (std::vector<std::string>{"200/1", "200/2", "200/3", "msg server-1 first",
                                      "msg server-1 second", "msg server-1 third"}));
}

// A push waits for a receiver when the session ends: each way of ending it drops the push, so a
// receiver registered later (no login in between) never gets it.
TEST_F(VokSessionTest, EveryEndOfASessionDropsThePushesThatWaitForAReceiver) {
  const struct {
    const char* name;
    const char* account;  // one each: a kicked session stays open on the server
    std::function<void()> end;
  } cases[] = {
      {"logout", "im-1",
       [this] {
         vok::Client::Logout(1,
                             [this](int code) { events_.Add("logout " + std::to_string(code)); });
         ASSERT_TRUE(events_.WaitForText("logout 200"));
       }},
      {"kick-out", "im-2",
       [this] {
         server_.PushKickout("im-2", 1, 2);
         ASSERT_TRUE(events_.WaitForText("kickout 1/2"));
       }},
      {"clean-up", "im-3", [] { vok::Client::Cleanup2(); }},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    Restart();
    ASSERT_TRUE(LogInWithAPushWaiting(entry.account, "old"));
    ASSERT_NO_FATAL_FAILURE(entry.end());
    events_.Clear();
    // Registers the receiver (and starts the SDK again after the clean-up).
    ASSERT_TRUE(Init(server_.BaseUrl()));
    vok::standin::InjectPush("server-1", "marker");
    ASSERT_TRUE(events_.WaitForText("msg server-1 marker"));
    EXPECT_EQ(events_.Texts(), std::vector<std::string>{"msg server-1 marker"});
  }
}

// The receiver logs out from a push that waited for it: the session ends and its logout is
// reported, the hand-on of waiting pushes is no deadlock. In a child process, since a deadlock
// would keep the SDK's thread (and the clean-up that joins it) for good.
TEST_F(VokSessionTest, LogoutFromAPushThatWaitedForTheReceiverEndsTheSession) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!LogInWithAPushWaiting("im-1", "bye")) std::_Exit(2);
        vok::PassThroughProxy::RegReceivedHttpMsgCb(
            [this](const std::string&, const std::string&, uint64_t) {
              vok::Client::Logout(
                  1, [this](int code) { events_.Add("logout " + std::to_string(code)); });
            });
        if (!events_.WaitForText("logout 200")) std::_Exit(4);
        std::_Exit(vok::Client::GetLoginState() == vok::kVOKLoginStateUnLogin ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

// A logout asked while the receiver runs for a push that waited for it returns only once that
// call returned: after the logout no callback of the session runs.
TEST_F(VokSessionTest, ALogoutWaitsForTheReceiversCallForAPushThatWaitedForIt) {
  ASSERT_TRUE(LogInWithAPushWaiting("im-1", "held"));
  Gate receiving;
  std::atomic<bool> receiver_returned{false};
  vok::PassThroughProxy::RegReceivedHttpMsgCb(
      [&](const std::string&, const std::string&, uint64_t) {
        receiving.Pass();
        receiver_returned = true;
      });
  ASSERT_TRUE(receiving.WaitUntilReached());
  std::atomic<pid_t> logging_out{0};
  std::atomic<bool> returned{false};
  std::atomic<bool> receiver_returned_first{false};
  std::thread logout([&] {
    logging_out = static_cast<pid_t>(base::PlatformThread::CurrentId());
    vok::Client::Logout(1, nullptr);
    receiver_returned_first = receiver_returned.load();
    returned = true;
  });
  // Until the logout waits for the receiver, or returned without waiting.
  EXPECT_TRUE(ov_testing::WaitUntil([&] {
    return returned || (logging_out != 0 && ov_testing::ThreadBlockedIn(logging_out, SYS_futex));
  }));
  receiving.Open();
  logout.join();
  EXPECT_TRUE(receiver_returned_first);
}

TEST_F(VokSessionTest, GarbageFromThePollIsALostConnectionUntilTheServerAnswersAgain) {
  FakeMeetingReply garbage;
  garbage.use_raw_body = true;
  garbage.raw_body = "<html>not json</html>";
  server_.SetReply("/im/poll", garbage);
  LogIn("im-1");
  ASSERT_TRUE(events_.WaitForText("relogin 500/1"));
  const std::vector<std::string> texts = events_.Texts();
  const auto disconnect = std::find(texts.begin(), texts.end(), "disconnect");
  const auto relogin = std::find(texts.begin(), texts.end(), "relogin 500/1");
  EXPECT_LT(disconnect - texts.begin(), relogin - texts.begin());
  server_.ResetReplies();
  // Failed retries may come before the recovery; then the re-login is reported.
  EXPECT_TRUE(events_.WaitForText("relogin 200/3"));
}

TEST_F(VokSessionTest, LogoutEndsTheSessionAtOnceAndReportsOnTheSdkThread) {
  LogIn("im-1");
  vok::Client::Logout(1, [this](int code) { events_.Add("logout " + std::to_string(code)); });
  EXPECT_EQ(vok::Client::GetLoginState(), vok::kVOKLoginStateUnLogin);
  ASSERT_TRUE(events_.WaitFor(4));
  EXPECT_EQ(events_.Texts()[3], "logout 200");
  EXPECT_NE(events_.Threads()[3], std::this_thread::get_id());
  EXPECT_TRUE(server_.ImAccounts().empty());
}

TEST_F(VokSessionTest, TheServerIsThePrivateLinkElseTheVariableElseTheDefaultServer) {
  vok::Client::Cleanup2();
  const char* outside = std::getenv("VOK_STANDIN_URL");
  const std::string saved = outside ? outside : "";
  vok::Client::SetDefaultServer("https://127.0.0.1:9/api/");
  const struct {
    const char* name;
    bool use_private_server;
    std::string link;
    const char* variable;
    std::string expected;
  } cases[] = {
      {"private link", true, "https://127.0.0.1:1/", "http://127.0.0.1:2", "https://127.0.0.1:1"},
      {"link without scheme", true, "127.0.0.1:3", nullptr, "https://127.0.0.1:3"},
      {"variable", false, "", "http://127.0.0.1:2/", "http://127.0.0.1:2"},
      {"private without link", true, "", nullptr, "https://127.0.0.1:9/api"},
      {"link outside private mode", false, "https://127.0.0.1:1", nullptr,
       "https://127.0.0.1:9/api"},
      // Set but empty names no server, so every request fails: never the default one.
      {"empty variable", false, "", "", ""},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    if (entry.variable) {
      setenv("VOK_STANDIN_URL", entry.variable, 1);
    } else {
      unsetenv("VOK_STANDIN_URL");
    }
    vok::SDKConfig config;
    config.use_private_server = entry.use_private_server;
    config.link = entry.link;
    ASSERT_TRUE(vok::Client::Init("", data_.path(), "", config));
    EXPECT_EQ(vok::standin::EndpointForTesting(), entry.expected);
    vok::Client::Cleanup2();
  }
  vok::Client::SetDefaultServer("");
  if (outside) {
    setenv("VOK_STANDIN_URL", saved.c_str(), 1);
  } else {
    unsetenv("VOK_STANDIN_URL");
  }
}

TEST_F(VokSessionTest, ThePushAfterALogoutAndALoginReachesTheNewSession) {
  LogIn("im-1");
  ASSERT_TRUE(server_.WaitForPoll("im-1"));
  vok::Client::Logout(1, [this](int code) { events_.Add("logout " + std::to_string(code)); });
  ASSERT_TRUE(events_.WaitForText("logout 200"));
  Events again;
  ASSERT_TRUE(vok::Client::Login("im-app", "im-1", "im-token",
                                 [&](const vok::LoginRes& res) { again.Add(Step(res)); }));
  ASSERT_TRUE(again.WaitFor(3));
  ASSERT_TRUE(server_.WaitForPoll("im-1"));
  server_.PushMessage("im-1", R"({"type":100})", "server-1");
  EXPECT_TRUE(events_.WaitForText(R"(msg server-1 {"type":100})"));
  // Each poll and the logout named the session of their login; the two logins' differ.
  std::vector<std::string> sessions;
  std::string logout_body;
  for (const auto& request : server_.Requests()) {
    const size_t at = request.query.find("session=");
    if (request.path == "/im/poll" && at != std::string::npos) {
      const std::string session =
          request.query.substr(at + 8, request.query.find('&', at) - at - 8);
      if (sessions.empty() || sessions.back() != session) sessions.push_back(session);
    }
    if (request.path == "/im/logout") logout_body = request.body;
  }
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_NE(sessions[0], sessions[1]);
  EXPECT_NE(logout_body.find(R"("session":")" + sessions[0] + "\""), std::string::npos)
      << logout_body;
}

TEST_F(VokSessionTest, ASessionTheServerForgotIsOpenedAgainAndReportedAsARelogin) {
  LogIn("im-1");
  ASSERT_TRUE(server_.WaitForPoll("im-1"));
  server_.EndImSessions("im-1");  // as a restarted server has forgotten it
  ASSERT_TRUE(events_.WaitForText("relogin 200/3"));
  const std::vector<std::string> texts = events_.Texts();
  const auto disconnect = std::find(texts.begin(), texts.end(), "disconnect");
  const auto relogin = std::find(texts.begin(), texts.end(), "relogin 200/3");
  EXPECT_LT(disconnect - texts.begin(), relogin - texts.begin());
  EXPECT_EQ(server_.ImAccounts(), std::vector<std::string>{"im-1"});
  ASSERT_TRUE(server_.WaitForPoll("im-1"));
  server_.PushMessage("im-1", "after", "server-1");
  EXPECT_TRUE(events_.WaitForText("msg server-1 after"));
}

TEST_F(VokSessionTest, HeldLogoutKeepsTheStateUntilReleased) {
  LogIn("im-1");
  vok::standin::HoldLogout(true);
  vok::Client::Logout(1, [this](int code) { events_.Add("logout " + std::to_string(code)); });
  EXPECT_EQ(vok::Client::GetLoginState(), vok::kVOKLoginStateLogin);
  EXPECT_FALSE(events_.WaitFor(4, 50));
  vok::standin::HoldLogout(false);
  ASSERT_TRUE(events_.WaitFor(4));
  EXPECT_EQ(vok::Client::GetLoginState(), vok::kVOKLoginStateUnLogin);
}

TEST_F(VokSessionTest, PassThroughRequestCarriesTheHeadersAndReturnsTheReply) {
  FakeMeetingReply reply;
  reply.ret_json = R"({"ok":1})";
  server_.SetReply("rovoriv/delete", reply);
  vok::PassThroughProxy::SendHttpRequest(
      "", "/v1/sdk/rovoriv/delete", 2, R"({"accountId":"acc-1","clientType":"4"})",
      R"({"rovorivId":"1"})",
      [this](int status, const std::string&, const std::string& body, const std::string&) {
        events_.Add(std::to_string(status) + " " + body);
      });
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.Texts()[0], R"(200 {"code":200,"msg":"success","ret":{"ok":1}})");
  const auto requests = server_.RequestsFor("rovoriv/delete");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Header("accountId"), "acc-1");
  EXPECT_EQ(requests[0].body, R"({"rovorivId":"1"})");
}

TEST_F(VokSessionTest, UploadGivesTheStoredUrlAndAMissingFileGives404) {
  ASSERT_TRUE(ov_testing::WriteFile(data_.Child("a.bin"), "bytes"));
  ASSERT_TRUE(vok::DEPO::UploadResource2(
      data_.Child("a.bin"), "vok_system_depo_scene",
      [this](int code, const std::string& url) { events_.Add(std::to_string(code) + " " + url); },
      nullptr));
  ASSERT_TRUE(vok::DEPO::UploadResource2(
      data_.Child("missing"), "tag",
      [this](int code, const std::string& url) { events_.Add(std::to_string(code) + " " + url); },
      nullptr));
  ASSERT_TRUE(events_.WaitFor(2));
  const auto texts = events_.Texts();
  EXPECT_EQ(texts[0], "200 " + server_.BaseUrl() + "depo/files/1");
  EXPECT_EQ(texts[1], "404 ");
  const auto all = server_.Requests();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].query, "scene=vok_system_depo_scene");
  EXPECT_EQ(all[0].body, "bytes");
}

TEST_F(VokSessionTest, ControlApiDrivesALocalSessionWithoutAServer) {
  vok::standin::SetLocalSession(true);
  LogIn("local-1");
  vok::standin::InjectPush("s", "b");
  vok::standin::InjectDisconnect();
  vok::standin::InjectRelogin(200, 3);
  ASSERT_TRUE(events_.WaitFor(6));
  const auto texts = events_.Texts();
  EXPECT_EQ(texts[3], "msg s b");
  EXPECT_EQ(texts[4], "disconnect");
  EXPECT_EQ(texts[5], "relogin 200/3");
  EXPECT_TRUE(server_.Requests().empty());
  vok::standin::RefuseNextLogin(302);
  vok::Client::Logout(1, nullptr);
  ASSERT_TRUE(vok::Client::Login("im-app", "local-1", "t",
                                 [this](const vok::LoginRes& res) { events_.Add(Step(res)); }));
  ASSERT_TRUE(events_.WaitFor(7));
  EXPECT_EQ(events_.Texts()[6], "302/1");
}

TEST_F(VokSessionTest, LoginWhileLoggedInOrNotInitialisedIsRefused) {
  LogIn("im-1");
  EXPECT_FALSE(vok::Client::Login("im-app", "im-1", "im-token", nullptr));
  vok::Client::Cleanup2();
  EXPECT_FALSE(vok::Client::Login("im-app", "im-1", "im-token", nullptr));
}

TEST_F(VokSessionTest, ChatRoomEntryDataNeedsALoginAndComesFromTheServer) {
  Events events;
  auto record = [&](int code, const std::string& data) {
    events.Add(std::to_string(code) + " " + data);
  };
  vok::PluginIn::ChatRoomRequestEnterAsync(7000, record);
  ASSERT_TRUE(events.WaitFor(1));
  EXPECT_EQ("403 ", events.Texts()[0]);

  LogIn("im-1");
  vok::PluginIn::ChatRoomRequestEnterAsync(7000, record);
  ASSERT_TRUE(events.WaitFor(2));
  const std::string expected = "200 {\"accid\":\"im-1\",\"address\":[\"" +
                               server_.BaseUrl().substr(0, server_.BaseUrl().size() - 1) +
                               "\"],\"token\":\"chat-im-1\"}";
  EXPECT_EQ(expected, events.Texts()[1]);
  EXPECT_NE(events.Threads()[1], std::this_thread::get_id());
}

TEST_F(VokSessionTest, UnreadableEntryDataReplyIsAFailureWithoutData) {
  LogIn("im-1");
  FakeMeetingReply reply;
  reply.use_raw_body = true;
  reply.raw_body = R"({"code":200,"enterData":17})";
  server_.SetReply("/chatroom/enterData", reply);
  Events events;
  vok::PluginIn::ChatRoomRequestEnterAsync(
      7000, [&](int code, const std::string& data) { events.Add(std::to_string(code) + data); });
  ASSERT_TRUE(events.WaitFor(1));
  EXPECT_EQ("500", events.Texts()[0]);
}

// Replies no server should send, each on the road that reads it: the host goes on and the road
// reports a failure as it does for any unreadable reply (a failed poll as a lost connection).
TEST_F(VokSessionTest, HostileRepliesGiveCleanFailures) {
  const std::string deep = Nested(100000);
  const struct {
    const char* name;
    const char* path;
    std::string body;
    const char* expected;
  } cases[] = {
      {"login nested deep", "/im/login", R"({"code":200,"ret":)" + deep + "}", "500/1"},
      {"login not an object", "/im/login", R"([{"code":200}])", "500/1"},
      {"login code a text", "/im/login", R"({"code":"200"})", "500/1"},
      {"login nesting within the bound", "/im/login",
       R"({"code":200,"ret":{"session":"s-1","x":)" + Nested(200) + "}}", "200/3"},
      {"poll nested deep", "/im/poll", R"({"code":200,"items":)" + deep + "}", "disconnect"},
      {"poll not an object", "/im/poll", "[]", "disconnect"},
      {"poll items not a list", "/im/poll", R"({"code":200,"items":{"kind":"msg"}})", "disconnect"},
      {"entry data nested deep", "/chatroom/enterData", R"({"code":200,"enterData":)" + deep + "}",
       "entry 500"},
      {"entry data not an object", "/chatroom/enterData", R"([{"code":200,"enterData":"x"}])",
       "entry 500"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    Restart();
    server_.SetReply(entry.path, RawReply(entry.body));
    ASSERT_TRUE(vok::Client::Login("im-app", "im-1", "im-token",
                                   [this](const vok::LoginRes& res) { events_.Add(Step(res)); }));
    if (std::string(entry.path) == "/chatroom/enterData") {
      ASSERT_TRUE(events_.WaitForText("200/3"));
      vok::PluginIn::ChatRoomRequestEnterAsync(7000, [this](int code, const std::string&) {
        events_.Add("entry " + std::to_string(code));
      });
    }
    EXPECT_TRUE(events_.WaitForText(entry.expected));
  }
}

// A reply that never ends is cut at the cap: the exchange fails, on a one-off request and on the
// long poll (which would otherwise hang for its whole time-out of half a minute).
TEST_F(VokSessionTest, AnEndlessReplyFailsAtTheCap) {
  EXPECT_EQ(vok::internal::kDefaultMaxBodyBytes, 64u << 20);
  vok::internal::SetMaxBodyBytes(1 << 20);  // the same rule, reached sooner
  FakeMeetingReply endless = RawReply(std::string(1 << 16, ' '));
  endless.transport.endless_body = true;
  server_.SetReply("/im/poll", endless);
  server_.SetReply("rovoriv/info", endless);
  vok::PassThroughProxy::SendHttpRequest(
      "", "/v1/sdk/rovoriv/info", 2, "{}", "{}",
      [this](int status, const std::string&, const std::string& body, const std::string&) {
        events_.Add("reply " + std::to_string(status) + " of " + std::to_string(body.size()));
      });
  EXPECT_TRUE(events_.WaitForText("reply 0 of 0"));
  LogIn("im-1");
  EXPECT_TRUE(events_.WaitForText("disconnect"));
  vok::internal::SetMaxBodyBytes(0);
}

// The long poll is held by the server; the logout wakes its transfer instead of waiting for
// libcurl to look again, and the poll it ended reports nothing.
TEST_F(VokSessionTest, LogoutWithAHeldPollEndsThePollAndReportsOnlyTheLogout) {
  FakeMeetingReply held;
  held.transport.hold = true;  // released only by the client hanging up
  server_.SetReply("/im/poll", held);
  LogIn("im-1");
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  vok::Client::Logout(1, [this](int code) { events_.Add("logout " + std::to_string(code)); });
  EXPECT_EQ(vok::Client::GetLoginState(), vok::kVOKLoginStateUnLogin);
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return server_.transport().HeldCount() == 0; },
                                    std::chrono::seconds(5)));
  ASSERT_TRUE(events_.WaitForText("logout 200"));
  EXPECT_EQ(events_.Texts(), (std::vector<std::string>{"200/1", "200/2", "200/3", "logout 200"}));
  // The next login polls again, on a new thread, while the old one is gone.
  Events again;
  ASSERT_TRUE(vok::Client::Login("im-app", "im-1", "im-token",
                                 [&](const vok::LoginRes& res) { again.Add(Step(res)); }));
  EXPECT_TRUE(again.WaitForText("200/3"));
  EXPECT_TRUE(server_.transport().WaitForHeld(1));
}

// A callback on the poll's own thread may end the session it serves.
TEST_F(VokSessionTest, LogoutFromAPushCallbackEndsTheSession) {
  LogIn("im-1");
  vok::PassThroughProxy::RegReceivedHttpMsgCb(
      [this](const std::string&, const std::string& body, uint64_t) {
        events_.Add("msg " + body);
        vok::Client::Logout(1, [this](int code) { events_.Add("logout " + std::to_string(code)); });
      });
  ASSERT_TRUE(server_.WaitForPoll("im-1"));
  server_.PushMessage("im-1", "bye");
  ASSERT_TRUE(events_.WaitForText("logout 200"));
  EXPECT_EQ(vok::Client::GetLoginState(), vok::kVOKLoginStateUnLogin);
  EXPECT_TRUE(server_.ImAccounts().empty());
}

// How long letting the SDK go may take in these tests: generous against the 2 s it must stay
// under, far below the transport's 15 s limit it once waited for.
constexpr int64_t kLetGoBoundMs = 5000;

// A request under way when the SDK is let go: the clean-up ends its exchange at once instead of
// waiting for the transport's limit, and the request reports nothing, then or later. Each road
// that goes to the server, its answer held (a server that never answers) or stalled after half
// its body.
TEST_F(VokSessionTest, CleanupEndsTheRequestUnderWayAtOnceWithoutItsCompletion) {
  using Report = std::function<void(const std::string&)>;
  const auto pass_through = [](const std::string&, const Report& report) {
    vok::PassThroughProxy::SendHttpRequest(
        "", "/v1/sdk/rovoriv/info", 2, "{}", "{}",
        [report](int status, const std::string&, const std::string&, const std::string&) {
          report("reply " + std::to_string(status));
        });
  };
  const struct {
    const char* name;
    const char* path;  // the request the server keeps unanswered
    bool stall;        // half the body sent, else nothing at all
    bool logged_in;
    std::function<void(const std::string& base_url, const Report& report)> start;
  } cases[] = {
      {"pass-through", "/v1/sdk/rovoriv/info", false, false, pass_through},
      {"pass-through stalled", "/v1/sdk/rovoriv/info", true, false, pass_through},
      {"login", "/im/login", false, false,
       [](const std::string&, const Report& report) {
         vok::Client::Login("im-app", "im-1", "im-token",
                            [report](const vok::LoginRes& res) { report("login " + Step(res)); });
       }},
      {"logout", "/im/logout", false, true,
       [](const std::string&, const Report& report) {
         vok::Client::Logout(1, [report](int code) { report("logout " + std::to_string(code)); });
       }},
      {"chat-room entry data", "/chatroom/enterData", false, true,
       [](const std::string&, const Report& report) {
         vok::PluginIn::ChatRoomRequestEnterAsync(7000, [report](int code, const std::string&) {
           report("entry " + std::to_string(code));
         });
       }},
      {"upload", "/depo/upload", false, false,
       [this](const std::string&, const Report& report) {
         ASSERT_TRUE(ov_testing::WriteFile(data_.Child("up.bin"), "bytes"));
         vok::DEPO::UploadResource2(
             data_.Child("up.bin"), "tag",
             [report](int code, const std::string&) { report("upload " + std::to_string(code)); },
             nullptr);
       }},
      {"download stalled", "/depo/files/1", true, false,
       [](const std::string& base_url, const Report& report) {
         vok::DEPO::DownloadResource(
             base_url + "depo/files/1",
             [report](int code, const std::string&, const std::string&, const std::string&) {
               report("download " + std::to_string(code));
             },
             nullptr);
       }},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    Restart();
    if (entry.logged_in) LogIn("im-1");
    FakeMeetingReply answer = RawReply(R"({"code":200,"ret":{}})");
    if (entry.stall) {
      answer.transport.stall_ms = -1;
    } else {
      answer.transport.hold = true;  // until the client hangs up
    }
    const std::string path = entry.path;
    const std::string rest_prefix = FakeMeetingServer::kPathPrefix;
    server_.SetReply(path.rfind(rest_prefix, 0) == 0 ? path.substr(rest_prefix.size()) : path,
                     answer);
    const size_t asked = RequestsTo(&server_, path);
    Events completions;
    entry.start(server_.BaseUrl(), [&](const std::string& text) { completions.Add(text); });
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return RequestsTo(&server_, path) > asked; }));
    EXPECT_LT(ov_testing::MillisecondsTaken([] { vok::Client::Cleanup2(); }), kLetGoBoundMs);
    // The client hung up; the SDK's threads are joined, so a completion would have come by now.
    EXPECT_TRUE(ov_testing::WaitUntil([&] { return server_.transport().HeldCount() == 0; }));
    EXPECT_EQ(completions.Texts(), std::vector<std::string>());
  }
}

std::atomic<base::PlatformThreadId> g_poll_thread{0};

// The server answers the poll with what it cannot read: the poll reports the lost connection on
// its thread and pauses before it polls again, held here until the process's exit began. The exit
// does not wait for the pause, and the poll parks where it wakes from it, sending nothing more.
// In a child process, which the exit's stop leaves with parked threads.
TEST_F(VokSessionTest, TheExitParksAPollInItsRetryPause) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        server_.SetReply("/im/poll", RawReply("<html>not json</html>"));
        vok::standin::HoldPollRetries(true);
        vok::Client::RegDisconnectCb([] { g_poll_thread = base::PlatformThread::CurrentId(); });
        vok::Client::Login("im-app", "im-1", "im-token", nullptr);
        if (!ov_testing::WaitUntil([] { return g_poll_thread.load() != 0; },
                                   std::chrono::minutes(2))) {
          std::_Exit(2);
        }
        const size_t polls = RequestsTo(&server_, "/im/poll");
        // A stop that waited for the pause would never return.
        ov_testing::EndProcessAfter(std::chrono::minutes(2), 3);
        base::ExitStop::Begin(base::TimeDelta::Max());
        vok::standin::HoldPollRetries(false);
        // Until it parked, or polled again.
        if (!ov_testing::WaitUntil(
                [&] {
                  return base::ExitStop::ParkedForTesting(g_poll_thread.load()) ||
                         RequestsTo(&server_, "/im/poll") != polls;
                },
                std::chrono::minutes(2))) {
          std::_Exit(4);
        }
        std::_Exit(RequestsTo(&server_, "/im/poll") == polls ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(VokRobotTest, DefaultRobotRecordIsACompactObjectOfEveryField) {
  EXPECT_EQ(
      "{\"accid\":\"\",\"create_timetag\":0,\"icon\":\"\",\"intro\":\"\",\"name\":\"\","
      "\"robot_id\":\"\",\"update_timetag\":0}",
      vok::IMBotRobot().ToJsonString());
}

}  // namespace
