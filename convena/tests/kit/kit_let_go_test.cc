// A host lets the kit go at any moment: during the kick-out after a 401, during "left", during a
// login-state change and during a join; from another thread while the kit's callback runs, and
// from inside that callback; by destroyOVConvena() alone or after release(). The process never
// aborts (no service ends on its own thread), no host listener or completion is called once
// the let-go returned, and no service goes while a handler runs on it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "controller_test_support.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "held_borrowed_run.h"
#include "iov_pre_room_service.h"
#include "iov_room_audio_controller.h"
#include "iov_screen_share_controller.h"
#include "kit/borrowed_callback.h"
#include "kit/host_call_gate.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_services.h"
#include "net/http/url_session_manager.h"
#include "services/pre_room_service.h"

namespace ovroom {
namespace {

constexpr int kRounds = 3;
constexpr intptr_t kXWindow = 0x2a00007;

// The host's authentication and life-cycle listeners. Every call made after the host's let-go
// returned is counted; the first call named `moment` runs `atMoment` on the kit's thread.
class Host : public IOVAuthListener, public IOVRoomLifeCycleListener {
 public:
  Host(std::string moment, std::function<void()> atMoment)
      : moment_(std::move(moment)), atMoment_(std::move(atMoment)) {}

  void onLoginStateChanged(int state, const ErrorInfo&) override {
    Heard("state " + std::to_string(state));
  }
  void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo>) override { Heard("account"); }
  void onKickedOut() override { Heard("kicked"); }
  void onLoginError(int, const std::string&) override { Heard("login error"); }
  void onRoomEnded() override { Heard("ended"); }
  void onRoomConnecting() override { Heard("connecting"); }
  void onRoomConnected() override { Heard("connected"); }
  void onRoomJoinFailed(int) override { Heard("failed"); }
  void onRoomLeft() override { Heard("left"); }
  void onRoomDisconnected(int) override { Heard("disconnected"); }
  void onRoomConnectionLost() override { Heard("lost"); }
  void onRoomReconnected() override { Heard("reconnected"); }
  void onRoomReconnectFailed() override { Heard("reconnect failed"); }

  std::atomic<bool> letGo{false};
  std::atomic<bool> reached{false};
  std::atomic<bool> passed{false};  // the moment's call returned
  std::atomic<int> heardAfterLetGo{0};

 private:
  void Heard(const std::string& text) {
    if (letGo) ++heardAfterLetGo;
    if (text != moment_ || reached.exchange(true)) return;
    atMoment_();
    passed = true;
  }

  const std::string moment_;
  const std::function<void()> atMoment_;
};

class KitLetGoTest : public ControllerKitTest {
 protected:
  enum class Road { kTokenExpired, kLogout, kJoin };
  enum class From { kOtherThread, kInsideTheCallback };

  int newcomers_ = 0;
  size_t settings_asked_ = 0;

  void LetGo(bool release) {
    if (release) createOVConvena()->release();
    destroyOVConvena();
  }

  // Brings the kit to where `road` starts, with `host` listening from there on.
  void Prepare(Road road, Host* host) {
    life_.reports.Clear();
    LogIn();
    if (road == Road::kTokenExpired) {
      Reports completion;
      ASSERT_EQ("200 success", Join(&completion));
      ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
      ov_testing::FakeMeetingReply expired;
      expired.code = 401;
      expired.msg = "token expired";
      server_.SetReply("rovoriv/control/member", expired);
    }
    auth_->setListener(host);
    room_->setLifeCycleListener(host);
  }
  void StartLogIn() { EXPECT_EQ(0, auth_->loginByAccount("fake-account", "fake-token")); }
  void StartJoin() {
    JoinParams params;
    params.roomId = "1000000001";
    params.nickName = "Me";
    EXPECT_EQ(0, room_->joinRoom(params, JoinOptions(), nullptr));
  }
  void LogInAndPoll() {
    LogIn();
    ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  }
  // Logs in and joins, and waits until the meeting is quiet: the re-sync after the channel join
  // applied, the IM client polling, every command answered.
  void EnterTheMeeting() {
    LogIn();
    const size_t infos = server_.RequestsFor("rovoriv/info").size();
    Reports joined;
    ASSERT_EQ("200 success", Join(&joined));
    ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
    ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor("rovoriv/info").size() == infos + 2; }));
    ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
    ASSERT_NO_FATAL_FAILURE(SettleCommands());
  }
  // Enters, then the IM session drops: the meeting's connection is lost until a relogin.
  void EnterAndLoseTheChannel() {
    ASSERT_NO_FATAL_FAILURE(EnterTheMeeting());
    server_.PushDisconnect("fake-im-account");
    ASSERT_EQ("lost", LifeAfter(3)[2]);
    ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  }
  void Start(Road road) {
    switch (road) {
      case Road::kTokenExpired:
        ASSERT_EQ(0, room_->getScreenShareController()->startAppShare(kXWindow, true, nullptr));
        break;
      case Road::kLogout:
        ASSERT_EQ(0, auth_->logout());
        break;
      case Road::kJoin: {
        JoinParams params;
        params.roomId = "1000000001";
        params.nickName = "Me";
        ASSERT_EQ(0, room_->joinRoom(params, JoinOptions(), nullptr));
        break;
      }
    }
  }
};

TEST_F(KitLetGoTest, AKitLetGoAtAnyMomentNeitherAbortsNorCallsTheHostAfterwards) {
  const struct {
    const char* moment;  // the host call during which the kit is let go
    Road road;
  } moments[] = {{"kicked", Road::kTokenExpired},
                 {"left", Road::kTokenExpired},
                 {"state 7", Road::kLogout},
                 {"connected", Road::kJoin}};
  for (const auto& moment : moments) {
    for (const From from : {From::kOtherThread, From::kInsideTheCallback}) {
      for (const bool release : {false, true}) {
        for (int round = 0; round < kRounds; ++round) {
          SCOPED_TRACE(std::string(moment.moment) +
                       (from == From::kOtherThread ? ", from another thread"
                                                   : ", from inside the callback") +
                       (release ? ", release first" : "") + ", round " + std::to_string(round));
          std::atomic<bool> let_go_returned{false};
          std::function<void()> at_moment;
          Host host(moment.moment, [&] { at_moment(); });
          if (from == From::kOtherThread) {
            // Held until the host's let-go is under way (or returned, when it does not wait).
            at_moment = [&] {
              EXPECT_TRUE(WaitUntil(
                  [&] { return let_go_returned.load() || HostCallGate::Get().closing(); }));
            };
          } else {
            at_moment = [&] {
              LetGo(release);
              host.letGo = true;
            };
          }
          ASSERT_NO_FATAL_FAILURE(Prepare(moment.road, &host));
          ASSERT_NO_FATAL_FAILURE(Start(moment.road));
          if (from == From::kOtherThread) {
            ASSERT_TRUE(WaitUntil([&] { return host.reached.load(); }));
            LetGo(release);
            host.letGo = true;
            let_go_returned = true;
          } else {
            ASSERT_TRUE(WaitUntil([&] { return host.passed.load(); }));
          }
          // The next kit waits for every teardown of the last one to end: whatever the last one
          // still had to say, it said by then.
          ASSERT_NO_FATAL_FAILURE(OpenKit());
          EXPECT_EQ(0, host.heardAfterLetGo.load());
        }
      }
    }
  }
}

// A task on a service's own thread holds the service (as the kit's tasks do while they work and
// call the host) while the host lets the kit go, and drops it only once the kit dropped its own
// reference: the let-go waits for it and the service ends on the thread that let go, never on the
// thread its destructor joins.
TEST_F(KitLetGoTest, AServiceHeldOnItsOwnThreadEndsOnTheThreadThatLetsGo) {
  const struct {
    const char* name;
    int64_t thread;
    std::function<std::shared_ptr<void>()> borrow;
  } services[] = {
      {"authentication", obase::kThreadAuthService, [] { return KitAuthService(); }},
      {"meeting", obase::kThreadRovoriv, [] { return KitMeetingService(); }},
      {"pre-room", obase::kThreadPreRovoriv, [] { return KitPreRoomService(); }},
  };
  for (const auto& service : services) {
    for (const bool release : {false, true}) {
      SCOPED_TRACE(std::string(service.name) + (release ? ", release first" : ""));
      ASSERT_NE(nullptr, createOVConvena()->getPreRoomService());
      // Posted by identifier, which the service's thread takes once the teardowns before it
      // (the last round's, made inside a callback) ended.
      ASSERT_TRUE(WaitUntil([] { return KitLifetime::Settled(); }));
      std::atomic<bool> holding{false};
      std::atomic<bool> dropped{false};
      ASSERT_TRUE(obase::ThreadManager::PostTask(service.thread, [&] {
        std::shared_ptr<void> held = service.borrow();
        const bool borrowed = held != nullptr;
        holding = true;
        if (borrowed) WaitUntil([&] { return held.use_count() == 1; });
        held.reset();
        dropped = borrowed;
      }));
      ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
      LetGo(release);
      EXPECT_TRUE(dropped.load());
      ASSERT_NO_FATAL_FAILURE(OpenKit());
    }
  }
}

// A completion the host passed with a call is running or pending when the host lets the kit go:
// running on a kit thread while another thread lets go (the let-go waits for it), letting go from
// inside itself, or with its reply held by the server and let go right after the let-go. It is
// never called, nor still running, once the let-go returned.
TEST_F(KitLetGoTest, NoCompletionOfTheHostRunsOnceTheLetGoReturned) {
  using Completion = std::function<void(int, const std::string&)>;
  const struct {
    const char* name;
    const char* path;  // where its reply comes from
    bool inMeeting;
    std::function<void(Completion)> call;
  } calls[] = {
      {"join", "rovoriv/joinInfo", false,
       [this](Completion done) {
         JoinParams params;
         params.roomId = "1000000001";
         params.nickName = "Me";
         EXPECT_EQ(0, room_->joinRoom(params, JoinOptions(), done));
       }},
      {"mute my audio", "rovoriv/control/member", true,
       [this](Completion done) {
         EXPECT_EQ(0, room_->getAudioController()->muteMyAudio(true, done));
       }},
      {"invite", "rovoriv/invite", true,
       [this](Completion done) {
         InviteInfo invite;
         invite.inviteeId = "sip-1";
         EXPECT_EQ(0, room_->invite(invite, done));
       }},
      {"schedule", "rovoriv/schedule/create", false,
       [](Completion done) {
         createOVConvena()->getPreRoomService()->scheduleRoom(
             RoomItem(), [done](int code, const std::string& message, const RoomItem&) {
               done(code, message);
             });
       }},
  };
  enum class Pending {
    kRunning,    // running on a kit thread while the test thread lets go
    kLettingGo,  // letting go from inside itself
    kReplyHeld,  // its reply held until the test thread let go
    // the same, let go from inside a host call: the teardown goes on on a thread of its own after
    // the let-go returned, while the reply comes
    kReplyHeldLetGoInsideACall,
  };
  // What the completion saw; shared, since a faulty kit may call it after the round.
  struct Seen {
    std::atomic<bool> letGoReturned{false};
    std::atomic<bool> reached{false};
    std::atomic<bool> passed{false};
    std::atomic<int> calledAfterLetGo{0};
    std::atomic<int> ranPastLetGo{0};
  };
  for (const auto& call : calls) {
    for (const Pending pending : {Pending::kRunning, Pending::kLettingGo, Pending::kReplyHeld,
                                  Pending::kReplyHeldLetGoInsideACall}) {
      for (const bool release : {false, true}) {
        SCOPED_TRACE(std::string(call.name) +
                     (pending == Pending::kRunning     ? ", running"
                      : pending == Pending::kLettingGo ? ", letting go itself"
                                                       : ", reply held") +
                     (pending == Pending::kReplyHeldLetGoInsideACall ? " inside a host call" : "") +
                     (release ? ", release first" : ""));
        life_.reports.Clear();
        LogIn();
        if (call.inMeeting) {
          const size_t infos = server_.RequestsFor("rovoriv/info").size();
          Reports joined;
          ASSERT_EQ("200 success", Join(&joined));
          ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
          ASSERT_TRUE(
              WaitUntil([&] { return server_.RequestsFor("rovoriv/info").size() == infos + 2; }));
          ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
          ASSERT_NO_FATAL_FAILURE(SettleCommands());
        }
        const size_t asked = server_.RequestsFor(call.path).size();
        const bool held =
            pending == Pending::kReplyHeld || pending == Pending::kReplyHeldLetGoInsideACall;
        if (held) server_.HoldReplies(call.path, 1);
        auto seen = std::make_shared<Seen>();
        call.call([this, seen, pending, release](int, const std::string&) {
          if (seen->letGoReturned) ++seen->calledAfterLetGo;
          if (seen->reached.exchange(true)) return;
          if (pending == Pending::kLettingGo) {
            LetGo(release);
            seen->letGoReturned = true;
          } else {
            // Held until the let-go is under way; it must wait for this call to end.
            EXPECT_TRUE(WaitUntil([] { return HostCallGate::Get().closing(); }));
            if (seen->letGoReturned) ++seen->ranPastLetGo;
          }
          seen->passed = true;
        });
        if (pending == Pending::kLettingGo) {
          ASSERT_TRUE(WaitUntil([&] { return seen->passed.load(); }));
        } else if (pending == Pending::kRunning) {
          ASSERT_TRUE(WaitUntil([&] { return seen->reached.load(); }));
          LetGo(release);
          seen->letGoReturned = true;
          EXPECT_TRUE(WaitUntil([&] { return seen->passed.load(); }));
        } else {
          ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor(call.path).size() > asked; }));
          if (pending == Pending::kReplyHeld) {
            LetGo(release);
          } else {
            HostCallGate& gate = HostCallGate::Get();
            gate.pass(gate.openGeneration(), [&] { LetGo(release); });
          }
          seen->letGoReturned = true;
          EXPECT_TRUE(WaitUntil([&] { return server_.transport().HeldCount() == 0; }));
        }
        ASSERT_NO_FATAL_FAILURE(OpenKit());
        EXPECT_EQ(0, seen->calledAfterLetGo.load());
        EXPECT_EQ(0, seen->ranPastLetGo.load());
      }
    }
  }
}

// Each handler that runs on a thread its service neither owns nor joins (the transfer thread, the
// command channel's thread 5, the IM SDK's threads) borrows the service for its run. The run is
// held on its thread while another thread lets the kit go: the let-go waits for it, and the
// service's destructor runs only once the run returned. A handler that does not borrow its
// service is never held and fails its row.
TEST_F(KitLetGoTest, TheLetGoWaitsForEveryBorrowedRunOnAThreadTheServiceDoesNotOwn) {
  using Service = std::function<std::shared_ptr<Lendable>()>;
  const Service auth = [] { return KitAuthService(); };
  const Service meeting = [] { return KitMeetingService(); };
  const std::string transfer = net::URLSessionManager::kThreadName;
  const std::string channel = "CommandChannel";  // thread 5, which hands on pushed commands
  const std::string im_reply = "vok_callback";
  const std::string im_push = "vok_poll";
  const struct {
    const char* name;
    Service service;
    std::string thread;  // where the run is held
    std::function<void()> prepare;
    std::function<void()> start;
    std::function<bool()> held = [] { return true; };  // which of the runs there is held
  } runs[] = {
      {"login reply", auth, transfer, [] {}, [this] { StartLogIn(); }},
      {"IM login", auth, im_reply, [] {}, [this] { StartLogIn(); }},
      // Asked for once the login completed, after the login reply ran.
      {"account settings reply", auth, transfer,
       [this] { settings_asked_ = server_.RequestsFor("account/settings/get").size(); },
       [this] { StartLogIn(); },
       [this] { return server_.RequestsFor("account/settings/get").size() > settings_asked_; }},
      {"IM logout", auth, im_reply, [this] { LogIn(); }, [this] { EXPECT_EQ(0, auth_->logout()); }},
      {"pushed command, authentication", auth, channel, [this] { LogInAndPoll(); },
       [this] { server_.PushCommand(107, 0, R"({"join_control_type":2})"); }},
      {"join reply", meeting, transfer, [this] { LogIn(); }, [this] { StartJoin(); }},
      {"create reply", meeting, transfer, [this] { LogIn(); },
       [this] {
         CreateRoomParams params;
         params.roomId = "1000000001";
         params.nickName = "Me";
         EXPECT_EQ(0, room_->createRoom(params, CreateRoomOptions(), nullptr));
       }},
      {"guest join reply", meeting, transfer, [] {}, [this] { StartJoin(); }},
      {"guest IM login", meeting, im_reply, [] {}, [this] { StartJoin(); }},
      {"meeting information", meeting, im_reply, [this] { LogIn(); }, [this] { StartJoin(); }},
      {"member re-sync", meeting, im_reply, [this] { EnterAndLoseTheChannel(); },
       [this] { server_.PushRelogin("fake-im-account", 200, 3); }},
      {"member fetch", meeting, im_reply, [this] { EnterTheMeeting(); },
       [this] {
         // A member the meeting service has not heard of yet.
         const uint64_t uid = 77 + ++newcomers_;
         const std::string account = "acc-new-" + std::to_string(uid);
         server_.AddMember(MemberJson(account, uid, 1));
         ASSERT_TRUE(standin::InjectUserJoined(uid, account));
       }},
      {"member command reply", meeting, im_reply, [this] { EnterTheMeeting(); },
       [this] { EXPECT_EQ(0, room_->getAudioController()->muteMyAudio(true, nullptr)); }},
      {"host command reply", meeting, im_reply, [this] { EnterTheMeeting(); },
       [this] { EXPECT_EQ(0, room_->hostCommand(true)); }},
      {"invitation reply", meeting, im_reply, [this] { EnterTheMeeting(); },
       [this] {
         InviteInfo invite;
         invite.inviteeId = "sip-1";
         EXPECT_EQ(0, room_->invite(invite, nullptr));
       }},
      {"share start reply", meeting, im_reply, [this] { EnterTheMeeting(); },
       [this] {
         EXPECT_EQ(0, room_->getScreenShareController()->startAppShare(kXWindow, true, nullptr));
       }},
      {"share stop reply", meeting, im_reply, [this] { EnterTheMeeting(); },
       [this] { EXPECT_EQ(0, room_->getScreenShareController()->stopScreenShare(nullptr)); }},
      {"meeting end reply", meeting, im_reply, [this] { EnterTheMeeting(); },
       [this] { EXPECT_EQ(0, room_->leaveCurrentRoom(true)); }},
      {"pushed command, meeting", meeting, channel, [this] { EnterTheMeeting(); },
       [this] { server_.PushCommand(107, 0, R"({"join_control_type":2})"); }},
      {"kick-out hook", meeting, im_push, [this] { EnterTheMeeting(); },
       [this] { server_.PushKickout("fake-im-account", 1, 2); }},
      {"disconnect hook", meeting, im_push, [this] { EnterTheMeeting(); },
       [this] { server_.PushDisconnect("fake-im-account"); }},
      {"reconnect hook", meeting, im_push, [this] { EnterAndLoseTheChannel(); },
       [this] { server_.PushRelogin("fake-im-account", 200, 3); }},
  };
  for (const auto& run : runs) {
    for (const bool release : {false, true}) {
      SCOPED_TRACE(std::string(run.name) + (release ? ", release first" : ""));
      life_.reports.Clear();
      ASSERT_NO_FATAL_FAILURE(run.prepare());
      const std::string thread = run.thread;
      const std::function<bool()> held = run.held;
      ExpectTheLetGoWaitsForAHeldRun(
          run.service, [thread, held] { return OnThreadNamed(thread) && held(); }, run.start,
          [&] { LetGo(release); });
      ASSERT_NO_FATAL_FAILURE(OpenKit());
    }
  }
}

}  // namespace
}  // namespace ovroom
