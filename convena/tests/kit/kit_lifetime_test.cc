// How a let-go ends and the next kit starts: a let-go inside a report made in the middle of a host
// call ends once that call returned; the next kit, made inside the callback that let the last one
// go or on another thread while its teardown runs, starts on what that teardown left and logs in
// and joins; a kit let go refuses late calls.
#include "kit/kit_lifetime.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../posted_before.h"
#include "base/threading/exit_stop.h"
#include "controller_test_support.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "iov_pre_room_service.h"
#include "iov_room_audio_controller.h"
#include "kit/borrowed_callback.h"
#include "kit/host_call_gate.h"
#include "kit/kit_services.h"
#include "kit/lent_service.h"
#include "kit/listener_slot.h"
#include "kit_log.h"
#include "manager/rtc_manager.h"
#include "meeting_test_support.h"
#include "services/auth_service.h"
#include "services/ov_convena.h"
#include "testing/temp_dir.h"

namespace ovroom {
namespace {

using ov_testing::WaitUntil;

void LetTheKitGo(bool release) {
  if (release) createOVConvena()->release();
  destroyOVConvena();
}

// Lets the kit go at the meeting's "left" (unless `letGo` is false), then runs `then` inside the
// same callback.
class LetGoWhenLeft : public IOVRoomLifeCycleListener {
 public:
  LetGoWhenLeft(bool release, std::function<void()> then, bool letGo = true)
      : release_(release), letGo_(letGo), then_(std::move(then)) {}
  void onRoomLeft() override {
    if (reached.exchange(true)) return;
    if (letGo_) LetTheKitGo(release_);
    then_();
    passed = true;
  }
  void onRoomEnded() override {}
  void onRoomConnecting() override {}
  void onRoomConnected() override {}
  void onRoomJoinFailed(int) override {}
  void onRoomDisconnected(int) override {}
  void onRoomConnectionLost() override {}
  void onRoomReconnected() override {}
  void onRoomReconnectFailed() override {}

  std::atomic<bool> reached{false};
  std::atomic<bool> passed{false};

 private:
  const bool release_;
  const bool letGo_;
  const std::function<void()> then_;
};

class KitLifetimeTest : public MeetingKitTest {
 protected:
  void TearDown() override {
    KitLifetime::SetJobHooksForTesting(nullptr, nullptr);
    MeetingKitTest::TearDown();
  }
  // The fixture's listeners on the services of a kit made and initialised elsewhere: the getters'
  // first answers, even while a teardown before it still runs.
  void AttachToKit() {
    IOVConvena* kit = createOVConvena();
    auth_ = static_cast<AuthService*>(kit->getAuthService());
    ASSERT_NE(auth_, nullptr);
    auth_->setListener(&kicks_);
    room_ = static_cast<RovorivService*>(kit->getRoomService());
    ASSERT_NE(room_, nullptr);
    life_.reports.Clear();
    room_->setLifeCycleListener(&life_);
  }
  void JoinAMeeting() {
    Reports joined;
    ASSERT_EQ("200 success", Join(&joined));
    ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  }
};

TEST_F(KitLifetimeTest, ANextKitMadeInsideTheCallbackThatLetTheLastOneGoLogsInAndJoins) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "release first" : "destroy alone");
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NO_FATAL_FAILURE(JoinAMeeting());
    // The old kit's first teardown job is held at its end, once it released the channel and the
    // engine, until the next kit was made inside the callback.
    std::atomic<int> ended{0};
    std::atomic<bool> go_on{false};
    KitLifetime::SetJobHooksForTesting(nullptr, [&] {
      if (ended++ == 0) {
        EXPECT_TRUE(WaitUntil([&] { return go_on.load(); }));
      }
    });
    std::atomic<bool> made{false};
    LetGoWhenLeft host(release, [&] { made = createOVConvena()->initialize(Options()); });
    room_->setLifeCycleListener(&host);
    ASSERT_EQ(0, room_->leaveCurrentRoom(false));
    ASSERT_TRUE(WaitUntil([&] { return host.passed.load(); }));
    ASSERT_TRUE(made.load());
    go_on = true;

    ASSERT_NO_FATAL_FAILURE(AttachToKit());
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NO_FATAL_FAILURE(JoinAMeeting());
    KitLifetime::SetJobHooksForTesting(nullptr, nullptr);
    destroyOVConvena();
    ASSERT_NO_FATAL_FAILURE(OpenKit());
    life_.reports.Clear();
  }
}

TEST_F(KitLifetimeTest, ANextKitMadeWhileAnotherThreadsTeardownRunsLogsInAndJoins) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_NO_FATAL_FAILURE(JoinAMeeting());
  const uint64_t before = KitLifetime::LastJob();
  // Thread A's teardown is held at its start until the next kit's start was asked for.
  std::atomic<bool> held{false};
  std::atomic<bool> go_on{false};
  KitLifetime::SetJobHooksForTesting(
      [&] {
        if (held.exchange(true)) return;
        EXPECT_TRUE(WaitUntil([&] { return go_on.load(); }));
      },
      nullptr);
  std::thread a([] { destroyOVConvena(); });
  ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
  destroyOVConvena();  // no kit left: returns at once, while A's teardown runs
  std::thread release_a([&] {
    EXPECT_TRUE(WaitUntil([&] { return KitLifetime::LastJob() >= before + 2; }));
    go_on = true;
  });
  EXPECT_TRUE(createOVConvena()->initialize(Options()));
  release_a.join();
  a.join();

  ASSERT_NO_FATAL_FAILURE(AttachToKit());
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_NO_FATAL_FAILURE(JoinAMeeting());
}

// A service made between two initialisations of the next kit waits for the first start only:
// that start brings the kit up to the second one, so a login asked meanwhile is answered even
// while the second start is held back.
TEST_F(KitLifetimeTest, AServiceMadeBeforeTheKitIsInitialisedAgainLogsInOnceTheFirstStartEnded) {
  // Held at their start: the teardown (first job) until the login was asked, the second start
  // (third job) until the login ended.
  std::atomic<int> started{0};
  std::atomic<bool> teardown_goes_on{false};
  std::atomic<bool> second_start_goes_on{false};
  KitLifetime::SetJobHooksForTesting(
      [&] {
        const int job = ++started;
        const std::atomic<bool>* goes_on = job == 1   ? &teardown_goes_on
                                           : job == 3 ? &second_start_goes_on
                                                      : nullptr;
        if (goes_on) {
          EXPECT_TRUE(WaitUntil([&] { return goes_on->load(); }));
        }
      },
      nullptr);
  std::thread letting_go([] { destroyOVConvena(); });
  ASSERT_TRUE(WaitUntil([&] { return started.load() == 1; }));
  IOVConvena* kit = createOVConvena();
  EXPECT_TRUE(kit->initialize(Options()));
  auth_ = static_cast<AuthService*>(kit->getAuthService());
  EXPECT_TRUE(kit->initialize(Options()));
  ASSERT_NE(auth_, nullptr);
  auth_->setListener(&kicks_);
  EXPECT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));
  teardown_goes_on = true;
  letting_go.join();
  EXPECT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateLoggedIn; }));
  second_start_goes_on = true;
  EXPECT_TRUE(WaitUntil([] { return KitLifetime::Settled(); }));
  KitLifetime::SetJobHooksForTesting(nullptr, nullptr);
  room_ = static_cast<RovorivService*>(kit->getRoomService());
  ASSERT_NE(room_, nullptr);
  room_->setLifeCycleListener(&life_);
  ASSERT_NO_FATAL_FAILURE(JoinAMeeting());
}

// A service made the moment `initialize` made the kit answer its getters (by another thread, or
// by a teardown still running that asks the kit for it) waits for the kit's start as one made
// afterwards does: its thread begins only once the start made the IM session and the log its
// work needs. Begun before, a login asked right away found no IM session and failed.
TEST_F(KitLifetimeTest, AServiceMadeAsTheKitIsInitialisedWaitsForItsStart) {
  destroyOVConvena();
  ASSERT_TRUE(WaitUntil([] { return KitLifetime::Settled(); }));
  IOVConvena* kit = createOVConvena();
  bool made = false;
  bool began_before_the_start = true;
  OVConvena::SetInitializedHookForTesting([&] {
    made = kit->getAuthService() != nullptr;
    // Its thread takes the service's identifier when it begins.
    began_before_the_start = obase::ThreadManager::PostTask(obase::kThreadAuthService, [] {});
  });
  EXPECT_TRUE(kit->initialize(Options()));
  OVConvena::SetInitializedHookForTesting(nullptr);
  EXPECT_TRUE(made);
  EXPECT_FALSE(began_before_the_start);
  ASSERT_NO_FATAL_FAILURE(AttachToKit());
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_NO_FATAL_FAILURE(JoinAMeeting());
}

// A kit made right after a let-go, through the exported interfaces only: `Make` initialises it,
// asks every getter once, sets the listeners and asks for a login, all with the getters' first
// answers.
class NextKit {
 public:
  // A round cut short lets the kit go while its listeners are alive.
  ~NextKit() {
    if (kit_ && KitExists() && createOVConvena() == kit_) destroyOVConvena();
  }
  void Make(const OVConvenaOptions& options) {
    IOVConvena* kit = kit_ = createOVConvena();
    initialized = kit->initialize(options);
    auth = kit->getAuthService();
    settings = kit->getSettingsService();
    preRoom = kit->getPreRoomService();
    room = kit->getRoomService();
    inRoom = kit->getInRoomService();
    if (IOVRoomService* const made_room = room) made_room->setLifeCycleListener(&life);
    if (IOVPreRoomService* const made_pre_room = preRoom) {
      // A device controller acts on the media engine only once the engine is this kit's.
      const size_t before = ovrtc::standin::CallsNamed("enumerateRecordDevices").size();
      std::list<OVDeviceInfo> devices;
      recordDevicesAnswer = made_pre_room->getAudioController()->enumRecordDevices(devices);
      enumerationsOnTheEngine =
          ovrtc::standin::CallsNamed("enumerateRecordDevices").size() - before;
    }
    if (IOVAuthService* const made_auth = auth) {
      made_auth->setListener(&kicks);
      loginAnswer = made_auth->loginByAccount("fake-account", "fake-token");
    }
    made = true;
  }

  std::atomic<bool> made{false};
  std::atomic<bool> initialized{false};
  std::atomic<IOVAuthService*> auth{nullptr};
  std::atomic<IOVSettingsService*> settings{nullptr};
  std::atomic<IOVPreRoomService*> preRoom{nullptr};
  std::atomic<IOVRoomService*> room{nullptr};
  std::atomic<IOVInRoomService*> inRoom{nullptr};
  std::atomic<int> loginAnswer{-100};
  std::atomic<int> recordDevicesAnswer{-100};
  std::atomic<size_t> enumerationsOnTheEngine{0};
  LifeCycle life;
  Kicks kicks;

 private:
  std::atomic<IOVConvena*> kit_{nullptr};
};

// Holds the `job`-th kit job from now on at its start until `Release`, or until the round ends
// (cut short, too); then joins the test's letting-go thread, when it made one.
class HeldJob {
 public:
  explicit HeldJob(int job) : state_(std::make_shared<State>()) {
    KitLifetime::SetJobHooksForTesting(
        [state = state_, job] {
          if (++state->started != job) return;
          state->held = true;
          EXPECT_TRUE(WaitUntil([&] { return state->goOn.load(); }, std::chrono::minutes(2)));
        },
        nullptr);
  }
  ~HeldJob() {
    Release();
    if (lettingGo.joinable()) lettingGo.join();
    KitLifetime::SetJobHooksForTesting(nullptr, nullptr);
  }
  bool Held() const { return state_->held.load(); }
  void Release() { state_->goOn = true; }

  std::thread lettingGo;

 private:
  struct State {
    std::atomic<int> started{0};
    std::atomic<bool> held{false};
    std::atomic<bool> goOn{false};
  };
  const std::shared_ptr<State> state_;
};

// Lets the kit go at one life-cycle report ("connected" or "left"), then runs `then` inside the
// same callback.
class LetGoAtReport : public IOVRoomLifeCycleListener {
 public:
  LetGoAtReport(const std::string& report, bool release, std::function<void()> then)
      : report_(report), release_(release), then_(std::move(then)) {}
  void onRoomConnected() override { at("connected"); }
  void onRoomLeft() override { at("left"); }
  void onRoomEnded() override {}
  void onRoomConnecting() override {}
  void onRoomJoinFailed(int) override {}
  void onRoomDisconnected(int) override {}
  void onRoomConnectionLost() override {}
  void onRoomReconnected() override {}
  void onRoomReconnectFailed() override {}

  std::atomic<bool> passed{false};

 private:
  void at(const std::string& report) {
    if (report != report_ || reached_.exchange(true)) return;
    LetTheKitGo(release_);
    then_();
    passed = true;
  }

  const std::string report_;
  const bool release_;
  const std::function<void()> then_;
  std::atomic<bool> reached_{false};
};

// The next kit, made inside "left" (the host's own thread, inside its leave), inside "connected"
// (the meeting thread) or on another thread while the let-go's thread runs the teardown: the
// let-go's last teardown job is held at its start, so the kit's start certainly still waits while
// its getters and its login are asked. Every getter answers at once, the login is taken, and once
// the teardown went on the kit logs in and joins with the getters' first answers.
TEST_F(KitLifetimeTest, ANextKitMadeRightAfterALetGoAnswersAtOnceAndJoinsWithThoseAnswers) {
  enum class Place { kInsideLeft, kInsideConnected, kOnAnotherThread };
  for (const Place place : {Place::kInsideLeft, Place::kInsideConnected, Place::kOnAnotherThread}) {
    for (const bool release : {false, true}) {
      SCOPED_TRACE(std::string(place == Place::kInsideLeft        ? "inside onRoomLeft"
                               : place == Place::kInsideConnected ? "inside onRoomConnected"
                                                                  : "on another thread") +
                   (release ? ", release first" : ", destroy alone"));
      NextKit next;
      // A release makes a job of its own before the let-go's.
      HeldJob teardown(release ? 2 : 1);
      ASSERT_NO_FATAL_FAILURE(LogIn());
      const auto make_next = [&] { next.Make(Options()); };
      switch (place) {
        case Place::kInsideLeft: {
          ASSERT_NO_FATAL_FAILURE(JoinAMeeting());
          LetGoAtReport host("left", release, make_next);
          room_->setLifeCycleListener(&host);
          ASSERT_EQ(0, room_->leaveCurrentRoom(false));
          ASSERT_TRUE(WaitUntil([&] { return host.passed.load(); }));
          break;
        }
        case Place::kInsideConnected: {
          LetGoAtReport host("connected", release, make_next);
          room_->setLifeCycleListener(&host);
          Reports joined;
          ASSERT_EQ("200 success", Join(&joined));
          ASSERT_TRUE(WaitUntil([&] { return host.passed.load(); }));
          break;
        }
        case Place::kOnAnotherThread:
          ASSERT_NO_FATAL_FAILURE(JoinAMeeting());
          teardown.lettingGo = std::thread([release] { LetTheKitGo(release); });
          ASSERT_TRUE(WaitUntil([&] { return teardown.Held(); }));
          make_next();
          break;
      }
      ASSERT_TRUE(next.made.load());
      ASSERT_TRUE(WaitUntil([&] { return teardown.Held(); }));
      // The teardown is held: the next kit's start waits, and its getters answered all the same.
      EXPECT_FALSE(KitLifetime::Settled());
      EXPECT_TRUE(next.initialized.load());
      EXPECT_NE(nullptr, next.auth.load());
      EXPECT_NE(nullptr, next.settings.load());
      EXPECT_NE(nullptr, next.preRoom.load());
      EXPECT_NE(nullptr, next.room.load());
      EXPECT_NE(nullptr, next.inRoom.load());
      EXPECT_EQ(0, next.loginAnswer.load());
      EXPECT_EQ(RtcManager::kNoEngine, next.recordDevicesAnswer.load());
      EXPECT_EQ(0u, next.enumerationsOnTheEngine.load());
      IOVAuthService* const auth = next.auth.load();
      IOVRoomService* const room = next.room.load();
      ASSERT_NE(nullptr, auth);
      ASSERT_NE(nullptr, room);
      EXPECT_EQ(kLoginStateLoggingIn, auth->getLoginState());
      teardown.Release();

      // Login and join may take long on a loaded machine under a sanitizer.
      constexpr int kLongMs = 120000;
      ASSERT_TRUE(next.kicks.reports.WaitFor(2, kLongMs));
      EXPECT_EQ((Texts{"state 1", "state 2"}), next.kicks.reports.Texts());
      Reports joined;
      JoinParams params;
      params.roomId = "1000000001";
      params.nickName = "Me";
      ASSERT_EQ(0, room->joinRoom(params, JoinOptions(), [&](int code, const std::string& msg) {
        joined.Add(std::to_string(code) + " " + msg);
      }));
      ASSERT_TRUE(joined.WaitFor(1, kLongMs));
      EXPECT_EQ("200 success", joined.Texts()[0]);
      ASSERT_TRUE(next.life.reports.WaitFor(2, kLongMs));
      EXPECT_EQ((Texts{"connecting", "connected"}), next.life.reports.Texts());
      std::list<OVDeviceInfo> devices;
      EXPECT_EQ(0, next.preRoom.load()->getAudioController()->enumRecordDevices(devices));
      // The next round starts from a kit of its own.
      destroyOVConvena();
      ASSERT_NO_FATAL_FAILURE(OpenKit());
      life_.reports.Clear();
    }
  }
}

// The login reports "logging in" on the host's own thread, inside loginByAccount: a let-go there
// waits for loginByAccount to return before the service it runs on goes.
class LetGoWhileLoggingIn : public IOVAuthListener {
 public:
  explicit LetGoWhileLoggingIn(bool release) : release_(release) {}
  void onLoginStateChanged(int state, const ErrorInfo&) override {
    if (state != kLoginStateLoggingIn || letGo.exchange(true)) return;
    LetTheKitGo(release_);
    waitingForTheCall = KitLifetime::JobsWaitingForThisThreadForTesting();
  }
  void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo>) override {}
  void onKickedOut() override {}
  void onLoginError(int, const std::string&) override {}

  std::atomic<bool> letGo{false};
  std::atomic<size_t> waitingForTheCall{0};

 private:
  const bool release_;
};

TEST_F(KitLifetimeTest, ALetGoInsideAReportOnTheHostsThreadEndsOnceTheHostsCallReturned) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "release first" : "destroy alone");
    LetGoWhileLoggingIn host(release);
    auth_->setListener(&host);
    EXPECT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));
    ASSERT_TRUE(host.letGo.load());
    EXPECT_EQ(release ? 2u : 1u, host.waitingForTheCall.load());
    EXPECT_EQ(0u, KitLifetime::JobsWaitingForThisThreadForTesting());
    // The next kit logs in; the round after starts on a kit of its own.
    ASSERT_NO_FATAL_FAILURE(OpenKit());
    ASSERT_NO_FATAL_FAILURE(LogIn());
    destroyOVConvena();
    ASSERT_NO_FATAL_FAILURE(OpenKit());
  }
}

// Initialises the live kit again inside the "logging in" report (on the host's own thread, inside
// its loginByAccount, so the start it makes waits for that call) and asks for a service no one
// made yet.
class InitializeAgainWhileLoggingIn : public IOVAuthListener {
 public:
  explicit InitializeAgainWhileLoggingIn(OVConvenaOptions options) : options_(std::move(options)) {}
  void onLoginStateChanged(int state, const ErrorInfo&) override {
    if (state == kLoginStateLoggedIn) loggedIn = true;
    if (state != kLoginStateLoggingIn || reached_.exchange(true)) return;
    IOVConvena* kit = createOVConvena();
    initialized = kit->initialize(options_);
    settled = KitLifetime::Settled();
    preRoom = kit->getPreRoomService();
  }
  void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo>) override {}
  void onKickedOut() override {}
  void onLoginError(int, const std::string&) override {}

  std::atomic<bool> initialized{false};
  std::atomic<bool> settled{true};
  std::atomic<IOVPreRoomService*> preRoom{nullptr};
  std::atomic<bool> loggedIn{false};

 private:
  const OVConvenaOptions options_;
  std::atomic<bool> reached_{false};
};

TEST_F(KitLifetimeTest, AKitInitialisedAgainInsideAReportAnswersAtOnce) {
  InitializeAgainWhileLoggingIn host(Options());
  auth_->setListener(&host);
  ASSERT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));
  EXPECT_TRUE(host.initialized.load());
  EXPECT_FALSE(host.settled.load()) << "the start made inside the report was to wait";
  EXPECT_NE(nullptr, host.preRoom.load());
  EXPECT_EQ(host.preRoom.load(), createOVConvena()->getPreRoomService());
  EXPECT_TRUE(WaitUntil([&] { return host.loggedIn.load(); }, std::chrono::minutes(2)));
}

// A door refuses the calls that come once it is closed, and its wait returns once the calls it
// let in before returned; calls through it count as kit calls of their thread.
TEST(KitDoorTest, AClosedDoorRefusesNewCallsAndItsWaitEndsWithTheCallsLetIn) {
  KitDoor door;
  std::atomic<bool> inside{false};
  std::atomic<bool> go_on{false};
  std::atomic<bool> left{false};
  std::thread caller([&] {
    {
      const KitEntry call(door);
      EXPECT_TRUE(call.admitted());
      inside = true;
      EXPECT_TRUE(WaitUntil([&] { return go_on.load(); }));
      left = true;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  KitLifetime::Close(door);
  std::atomic<bool> left_when_empty{false};
  std::atomic<bool> waited{false};
  std::atomic<bool> blocked{false};
  KitLifetime::SetDoorWaitHookForTesting([&] { blocked = true; });
  std::thread waiting([&] {
    KitLifetime::WaitUntilEmpty(door);
    left_when_empty = left.load();
    waited = true;
  });
  {
    const KitEntry late(door);
    EXPECT_FALSE(late.admitted());
    // Refused, it is still a kit call of this thread: a job made inside it waits for its return.
    KitLifetime::Run([] {});
    EXPECT_EQ(1u, KitLifetime::JobsWaitingForThisThreadForTesting());
  }
  EXPECT_EQ(0u, KitLifetime::JobsWaitingForThisThreadForTesting());
  // The call is held inside until the wait blocked on it (or, wrongly, returned).
  EXPECT_TRUE(WaitUntil([&] { return blocked.load() || waited.load(); }));
  go_on = true;
  caller.join();
  waiting.join();
  KitLifetime::SetDoorWaitHookForTesting(nullptr);
  EXPECT_TRUE(left_when_empty.load()) << "the wait returned while a call let in was inside";
  EXPECT_TRUE(WaitUntil([] { return KitLifetime::Settled(); }));
}

TEST_F(KitLifetimeTest, AKitLetGoRefusesEveryLaterCall) {
  IOVConvena* kit = createOVConvena();
  ASSERT_NE(nullptr, kit->getAuthService());
  destroyOVConvena();
  EXPECT_FALSE(kit->initialize(Options()));
  EXPECT_EQ(nullptr, kit->getAuthService());
  EXPECT_EQ(nullptr, kit->getSettingsService());
  EXPECT_EQ(nullptr, kit->getPreRoomService());
  EXPECT_EQ(nullptr, kit->getRoomService());
  EXPECT_EQ(nullptr, kit->getInRoomService());
  kit->release();
  // The next kit is another one, and works.
  EXPECT_NE(kit, createOVConvena());
  ASSERT_NO_FATAL_FAILURE(OpenKit());
  ASSERT_NO_FATAL_FAILURE(LogIn());
}

// Lets the kit go when the login is done (on the authentication service's thread; unless
// `letGo` is false), then runs `then` inside the same callback.
class LetGoWhenLoggedIn : public IOVAuthListener {
 public:
  explicit LetGoWhenLoggedIn(std::function<void()> then = nullptr, bool letGo = true)
      : then_(std::move(then)), letGo_(letGo) {}
  void onLoginStateChanged(int state, const ErrorInfo&) override {
    if (state != kLoginStateLoggedIn || letGo.exchange(true)) return;
    if (letGo_) destroyOVConvena();
    if (then_) then_();
    passed = true;
  }
  void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo>) override {}
  void onKickedOut() override {}
  void onLoginError(int, const std::string&) override {}

  std::atomic<bool> letGo{false};
  std::atomic<bool> passed{false};

 private:
  const std::function<void()> then_;
  const bool letGo_;
};

// The host's model lock: its UI thread holds it while it calls the kit, and the callback that
// let the kit go takes it once the let-go returned.
class ModelLock {
 public:
  // Takes the lock on a thread of the host's UI, waits for the let-go and makes `call` there.
  explicit ModelLock(std::function<void()> call)
      : ui_([this, call = std::move(call)] {
          std::lock_guard<std::mutex> hold(mutex_);
          held_ = true;
          // The wait for the let-go counts from the start of what brings it, not from before the
          // login and join the test makes first.
          if (!ov_testing::WaitUntil([&] { return started_.load() || ended_.load(); },
                                     std::chrono::minutes(5)) ||
              ended_.load()) {
            return;
          }
          // A login may come first: generous.
          if (!ov_testing::WaitUntil([&] { return letGo_.load(); }, std::chrono::minutes(2)))
            return;
          call();
          returned_ = true;
        }) {}
  ~ModelLock() {
    ended_ = true;
    if (ui_.joinable()) ui_.join();
  }
  bool Held() const { return held_.load(); }
  // The test starts what brings the callback that lets the kit go.
  void Start() { started_ = true; }
  // The callback's part, once it let the kit go.
  void TakeInCallback() {
    letGo_ = true;
    std::lock_guard<std::mutex> hold(mutex_);
  }
  // False when the UI thread's call does not return (it waits for the callback).
  bool CallReturned() {
    if (ov_testing::WaitUntil([&] { return returned_.load(); })) return true;
    std::fprintf(stderr, "The host's call under its lock waits for the callback that let go\n");
    std::abort();
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> held_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> letGo_{false};
  std::atomic<bool> returned_{false};
  std::thread ui_;
};

// A host call made under the host's lock while a callback that let the kit go waits for that
// lock returns: a call into the next kit, or into the kit let go, waits for no teardown. The
// callback comes on the host's own thread inside its leave, or on the authentication thread.
TEST_F(KitLifetimeTest, AHostCallUnderTheLockACallbackThatLetGoTakesReturns) {
  enum class Call { kInitializeNext, kNextAuthService, kLetGoAuthService };
  for (const bool on_host_thread : {true, false}) {
    for (const Call which :
         {Call::kInitializeNext, Call::kNextAuthService, Call::kLetGoAuthService}) {
      SCOPED_TRACE(std::string(on_host_thread ? "onRoomLeft on the host's thread"
                                              : "onLoginStateChanged(2) on the kit's thread") +
                   ", call " + std::to_string(static_cast<int>(which)));
      IOVConvena* let_go = createOVConvena();
      std::atomic<bool> answered{false};
      ModelLock model([&] {
        switch (which) {
          case Call::kInitializeNext:
            answered = createOVConvena()->initialize(Options());
            break;
          case Call::kNextAuthService:
            answered = createOVConvena()->getAuthService() == nullptr;  // not initialised
            break;
          case Call::kLetGoAuthService:
            answered = let_go->getAuthService() == nullptr;  // refused
            break;
        }
      });
      ASSERT_TRUE(WaitUntil([&] { return model.Held(); }));
      if (on_host_thread) {
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(JoinAMeeting());
        LetGoWhenLeft host(false, [&] { model.TakeInCallback(); });
        room_->setLifeCycleListener(&host);
        model.Start();
        std::thread leaving([&] { room_->leaveCurrentRoom(false); });
        EXPECT_TRUE(model.CallReturned());
        leaving.join();
        EXPECT_TRUE(host.passed.load());
      } else {
        LetGoWhenLoggedIn host([&] { model.TakeInCallback(); });
        auth_->setListener(&host);
        model.Start();
        ASSERT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));
        EXPECT_TRUE(model.CallReturned());
        ASSERT_TRUE(WaitUntil([&] { return host.passed.load(); }));
      }
      EXPECT_TRUE(answered.load());
      // The next kit starts once the teardown ended, and works.
      ASSERT_NO_FATAL_FAILURE(OpenKit());
      ASSERT_NO_FATAL_FAILURE(LogIn());
      destroyOVConvena();
      ASSERT_NO_FATAL_FAILURE(OpenKit());
      life_.reports.Clear();
    }
  }
}

// A call of the host's runs on a kit thread when another thread lets the kit go, held there, so the
// let-go waits for it: a completion, or a listener's report. Meanwhile the host makes the next
// kit: it is another one, whose `initialize` answers true and whose getters answer, while the kit
// being let go refuses its `initialize`. Once the let-go returned, the next kit logs in.
TEST_F(KitLifetimeTest, AKitMadeWhileTheLetGoWaitsForACallInFlightIsTheNextOneAndAnswers) {
  struct Held {
    std::atomic<bool> reached{false};
    std::atomic<bool> goOn{false};
  };
  const struct {
    const char* name;
    // Starts the call that runs `hold`; returns what the call needs to the end of the round.
    std::function<std::shared_ptr<void>(std::function<void()> hold)> start;
  } calls[] = {
      {"a completion on a kit thread",
       [](std::function<void()> hold) {
         createOVConvena()->getPreRoomService()->getRoomList(
             {}, [hold](int, const std::string&, const std::list<RoomItem>&) { hold(); });
         return nullptr;
       }},
      {"a report on a kit thread",
       [this](std::function<void()> hold) {
         auto listener = std::make_shared<LetGoWhenLoggedIn>(hold, false);
         auth_->setListener(listener.get());
         EXPECT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));
         return listener;
       }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    const auto held = std::make_shared<Held>();
    const std::shared_ptr<void> kept = call.start([held] {
      held->reached = true;
      EXPECT_TRUE(WaitUntil([&] { return held->goOn.load(); }));
    });
    ASSERT_TRUE(WaitUntil([&] { return held->reached.load(); }));
    IOVConvena* const last = createOVConvena();
    std::thread letting_go([] { destroyOVConvena(); });
    // The let-go is under way and waits for the held call.
    EXPECT_TRUE(WaitUntil([] { return HostCallGate::Get().closing(); }));
    IOVConvena* const next = createOVConvena();
    EXPECT_NE(last, next);
    EXPECT_FALSE(last->initialize(Options()));
    EXPECT_TRUE(next->initialize(Options()));
    EXPECT_NE(nullptr, next->getAuthService());
    EXPECT_NE(nullptr, next->getSettingsService());
    EXPECT_NE(nullptr, next->getPreRoomService());
    EXPECT_NE(nullptr, next->getRoomService());
    EXPECT_NE(nullptr, next->getInRoomService());
    EXPECT_TRUE(HostCallGate::Get().closing()) << "the let-go was to wait for the held call";
    held->goOn = true;
    letting_go.join();
    ASSERT_NO_FATAL_FAILURE(AttachToKit());
    ASSERT_NO_FATAL_FAILURE(LogIn());
    destroyOVConvena();
    ASSERT_NO_FATAL_FAILURE(OpenKit());
  }
}

// The host lets the last kit go on another thread and makes the next one on its own at the same
// moment, round after round. A kit made once the let-go began is the next one and answers; one
// made before is the one let go, after which the host makes the next. Whichever kit is the
// host's once both returned logs in.
TEST_F(KitLifetimeTest, AKitMadeAsAnotherThreadLetsTheLastOneGoLogsIn) {
  constexpr int kRacingRounds = 20;
  std::atomic<uint64_t> moments{0};
  std::atomic<uint64_t> let_go_began{0};  // the moment the kit left the registry, or after it
  OVConvena::SetLetGoHookForTesting([&] { let_go_began = ++moments; });
  for (int round = 0; round < kRacingRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(LogIn());
    let_go_began = UINT64_MAX;
    IOVConvena* const last = createOVConvena();
    std::thread letting_go([] { destroyOVConvena(); });
    const uint64_t asked = ++moments;
    IOVConvena* kit = createOVConvena();
    const bool initialized = kit->initialize(Options());
    letting_go.join();
    if (let_go_began.load() < asked) {
      EXPECT_NE(last, kit) << "made after the let-go began";
    }
    if (kit == last) {
      EXPECT_EQ(nullptr, kit->getAuthService());
      kit = createOVConvena();
      EXPECT_NE(last, kit);
      EXPECT_TRUE(kit->initialize(Options()));
    } else {
      EXPECT_TRUE(initialized);
    }
    ASSERT_EQ(kit, createOVConvena());
    ASSERT_NO_FATAL_FAILURE(AttachToKit());
  }
  OVConvena::SetLetGoHookForTesting(nullptr);
  ASSERT_NO_FATAL_FAILURE(LogIn());
}

// Another thread lets the kit go while its `initialize` runs, right before the call returns: the
// call answers false, as every later one does, and the kit answers no getter.
TEST_F(KitLifetimeTest, AnInitialiseTheLetGoOvertookAnswersFalse) {
  IOVConvena* const kit = createOVConvena();
  std::thread letting_go;
  OVConvena::SetInitializedHookForTesting([&] {
    letting_go = std::thread([] { destroyOVConvena(); });
    // The kit left the registry: the let-go began.
    EXPECT_TRUE(WaitUntil([] { return !KitExists(); }));
  });
  EXPECT_FALSE(kit->initialize(Options()));
  OVConvena::SetInitializedHookForTesting(nullptr);
  letting_go.join();
  EXPECT_EQ(nullptr, kit->getAuthService());
  ASSERT_NO_FATAL_FAILURE(OpenKit());
}

// The let-go held right after its one step, the kit out of the registry: there the kit let go
// refuses `initialize` and its getters, and a listener set on the next kit, made there, hears
// that kit once the let-go ended (the step closed only the generations opened before it).
TEST_F(KitLifetimeTest, RightAfterTheLetGosOneStepTheOldKitRefusesAndTheNextKitIsHeard) {
  IOVConvena* const old = createOVConvena();
  bool old_initialized = true;
  IOVAuthService* old_auth = nullptr;
  IOVConvena* next = nullptr;
  bool next_initialized = false;
  IOVAuthService* next_auth = nullptr;
  Kicks next_listener;
  OVConvena::SetLetGoHookForTesting([&] {
    std::thread host([&] {
      old_initialized = old->initialize(Options());
      old_auth = old->getAuthService();
      next = createOVConvena();
      next_initialized = next->initialize(Options());
      next_auth = next->getAuthService();
      if (next_auth) next_auth->setListener(&next_listener);
    });
    host.join();
  });
  destroyOVConvena();
  OVConvena::SetLetGoHookForTesting(nullptr);
  EXPECT_FALSE(old_initialized);
  EXPECT_EQ(nullptr, old_auth);
  ASSERT_NE(old, next);
  ASSERT_TRUE(next_initialized);
  ASSERT_NE(nullptr, next_auth);
  ASSERT_EQ(0, next_auth->loginByAccount("fake-account", "fake-token"));
  ASSERT_TRUE(WaitUntil([&] { return next_auth->getLoginState() == kLoginStateLoggedIn; },
                        std::chrono::minutes(2)));
  // Told on the service's thread right after the state changed.
  ASSERT_TRUE(RanWhatWasPostedBefore(obase::kThreadAuthService));
  EXPECT_EQ((Texts{"state 1", "state 2"}), next_listener.reports.Texts());
  next_auth->removeListener(&next_listener);
}

// The process's exit stops the kit where it is: it ends the process with the exit's status, in
// seconds, whatever the kit was doing, and the kit's log keeps every line written before it.
// Each case runs in a child process; a sanitizer report changes the child's status.
constexpr int kExitStatus = 7;
// From the exit's start to the process's end: a hang fails the child instead of the test.
constexpr unsigned kExitSeconds = 30;
constexpr char kLastLine[] = "the host exits now";

std::atomic<bool> g_exiting{false};

// Writes the kit's log line the parent looks for, then exits, timed from here.
[[noreturn]] void ExitNow() {
  KIT_LOG(ALOG_LEVEL_INFO) << kLastLine << ALOGEnd();
  std::atexit([] { alarm(kExitSeconds); });  // runs first: registered last
  std::exit(kExitStatus);
}

// What the kit's log files in `folder` hold.
std::string LogText(const std::string& folder) {
  std::string text;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    std::string contents;
    if (entry.path().extension() == ".log" &&
        ov_testing::ReadFile(entry.path().string(), &contents))
      text += contents;
  }
  return text;
}

// Runs `child` in a child process, which must end through ExitNow (or an exit of its own with
// the exit's status); `logged`: the log is still open at the exit, so it holds the last line.
// The child, run anew from the start of its test, logs into the parent's folder named here.
constexpr char kLogFolderVariable[] = "OV_KIT_EXIT_TEST_LOG_FOLDER";

// Adds `flags` to the environment variable `name` while it lives.
class ScopedFlags {
 public:
  ScopedFlags(const char* name, const std::string& flags) : name_(name) {
    const char* const value = getenv(name);
    kept_ = value != nullptr;
    if (kept_) value_ = value;
    setenv(name, (value_ + " " + flags).c_str(), 1);
  }
  ~ScopedFlags() {
    if (kept_) {
      setenv(name_, value_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedFlags(const ScopedFlags&) = delete;
  ScopedFlags& operator=(const ScopedFlags&) = delete;

 private:
  const char* const name_;
  bool kept_ = false;
  std::string value_;
};

// How long the exit waits for the kit's work under way as shipped: the five seconds the kit
// promises.
constexpr auto kShippedExitBound = std::chrono::seconds(5);

// `shipped_bound`: the exit waits as shipped, else as long as the work takes.
void ExpectTheExitToStopTheKit(const ov_testing::TempDir& data, bool logged,
                               const std::function<void()>& child, bool shipped_bound = false) {
  static int children = 0;
  const std::string log_folder = data.Child("exit-" + std::to_string(++children));
  if (!getenv(kLogFolderVariable)) setenv(kLogFolderVariable, log_folder.c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with the kit's and the fake server's threads still running and their memory
  // in use, on purpose: no thread or leak check at its end, which under AddressSanitizer would
  // take most of the child's time.
  const ScopedFlags thread_leaks("TSAN_OPTIONS", "report_thread_leaks=0");
  const ScopedFlags leaks("ASAN_OPTIONS", "detect_leaks=0");
  EXPECT_EXIT(
      {
        // The exit waits as long as the work under way takes: one that waits for what it must
        // not (a thread inside the host's code, a wait, a teardown) never ends.
        if (!shipped_bound) KitLifetime::SetExitBoundForTesting(base::TimeDelta::Max());
        child();
        // A child whose exit did not come (a wait that failed) ends otherwise.
        ov_testing::WaitUntil([] { return false; }, std::chrono::minutes(2));
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(kExitStatus), "");
  if (logged) {
    EXPECT_NE(std::string::npos, LogText(getenv(kLogFolderVariable)).find(kLastLine));
  }
  unsetenv(kLogFolderVariable);
}

// What a child checks once the kit's stop ended: a static of this program, made before any kit, is
// destroyed after the kit's exit handler ran. Null: nothing. A check that fails ends the child
// with a status of its own.
std::atomic<void (*)()> g_after_the_stop{nullptr};

struct AfterTheStop {
  ~AfterTheStop() {
    if (void (*check)() = g_after_the_stop.load()) check();
  }
} g_after_the_stop_runner;

// The host lets go inside a callback and exits at once; the teardown, held until the exit began,
// is under way while the kit stops.
TEST_F(KitLifetimeTest, TheExitRightAfterALetGoInsideACallbackStopsTheTeardownUnderWay) {
  ExpectTheExitToStopTheKit(data_, false, [this] {
    KitLifetime::SetJobHooksForTesting(
        [] { ov_testing::WaitUntil([] { return g_exiting.load(); }); }, nullptr);
    LetGoWhenLoggedIn host;
    auth_->setListener(&host);
    auth_->loginByAccount("fake-account", "fake-token");
    if (!ov_testing::WaitUntil([&] { return host.passed.load(); }, std::chrono::minutes(2))) {
      std::_Exit(2);
    }
    std::atexit([] { g_exiting = true; });
    ExitNow();
  });
}

// The meeting's reports as an application that quits at one of them sees them.
class QuitAtLifeCycle : public LifeCycle {
 public:
  QuitAtLifeCycle(const std::string& at, std::function<void()> quit)
      : at_(at), quit_(std::move(quit)) {}
  void onRoomConnected() override { Quit("connected"); }
  void onRoomLeft() override { Quit("left"); }

 private:
  void Quit(const std::string& report) {
    if (report == at_) quit_();
  }
  const std::string at_;
  const std::function<void()> quit_;
};

class QuitInRoom : public InRoom {
 public:
  QuitInRoom(const std::string& at, std::function<void()> quit) : at_(at), quit_(std::move(quit)) {}
  void onMemberJoined(const std::string& id) override {
    if (at_ == "joined " + id) quit_();
  }
  void onLocalAudioVolume(int) override {
    if (at_ == "local volume") quit_();
  }

 private:
  const std::string at_;
  const std::function<void()> quit_;
};

class QuitWhenLoggingIn : public IOVAuthListener {
 public:
  QuitWhenLoggingIn(int state, std::function<void()> quit)
      : state_(state), quit_(std::move(quit)) {}
  void onLoginStateChanged(int state, const ErrorInfo&) override {
    if (state == state_) quit_();
  }
  void onAccountInfoChanged(std::shared_ptr<IOVAccountInfo>) override {}
  void onKickedOut() override {}
  void onLoginError(int, const std::string&) override {}

 private:
  const int state_;
  const std::function<void()> quit_;
};

constexpr intptr_t kSharedWindow = 0x2a00007;  // an X window id

// How the host quits at a moment of the kit's: the exit alone, after a let-go, or after a let-go
// and some work of the host's, which the teardown meanwhile reaches into (the moment's thread
// is one the teardown joins).
enum class Quit { kExit, kLetGoThenExit, kLetGoWorkThenExit };

class KitExitTest : public ControllerKitTest {
 protected:
  void AdjustOptions(OVConvenaOptions* options) override {
    if (const char* folder = getenv(kLogFolderVariable)) options->dataDirectory = folder;
  }
  void TearDown() override {
    KitLifetime::SetJobHooksForTesting(nullptr, nullptr);
    KitLifetime::SetJobTurnHookForTesting(nullptr);
    ControllerKitTest::TearDown();
  }

  // What the host does at the moment.
  static std::function<void()> Quitting(Quit quit) {
    return [quit] {
      if (quit != Quit::kExit) destroyOVConvena();
      if (quit == Quit::kLetGoWorkThenExit) {
        // The host works on until the teardown started (it then reaches into the services'
        // threads, this one among them), or until it knows the teardown waits for its kit call.
        ov_testing::WaitUntil(
            [] {
              return g_teardown_started.load() ||
                     KitLifetime::JobsWaitingForThisThreadForTesting() > 0;
            },
            std::chrono::minutes(2));
      }
      ExitNow();
    };
  }
  static void WatchTheTeardown() {
    KitLifetime::SetJobHooksForTesting([] { g_teardown_started = true; }, nullptr);
  }

  // One case of the table: a name and what runs in the child up to the moment.
  struct Case {
    std::string name;
    std::function<void(Quit)> run;
  };
  std::vector<Case> Cases();

  static std::atomic<bool> g_teardown_started;
};

std::atomic<bool> KitExitTest::g_teardown_started{false};

std::vector<KitExitTest::Case> KitExitTest::Cases() {
  std::vector<Case> cases;
  cases.push_back({"onLoginStateChanged(2) on the authentication thread", [this](Quit quit) {
                     static QuitWhenLoggingIn host(kLoginStateLoggedIn, Quitting(quit));
                     auth_->setListener(&host);
                     auth_->loginByAccount("fake-account", "fake-token");
                   }});
  cases.push_back(
      {"onLoginStateChanged(1) on the host's thread inside loginByAccount", [this](Quit quit) {
         static QuitWhenLoggingIn host(kLoginStateLoggingIn, Quitting(quit));
         auth_->setListener(&host);
         auth_->loginByAccount("fake-account", "fake-token");
       }});
  cases.push_back(
      {"onRoomConnected on the meeting thread, the media channel joined", [this](Quit quit) {
         static QuitAtLifeCycle host("connected", Quitting(quit));
         room_->setLifeCycleListener(&host);
         LogIn();
         Reports joined;
         Join(&joined);
       }});
  cases.push_back({"the join completion on the transfer thread", [this](Quit quit) {
                     LogIn();
                     JoinParams params;
                     params.roomId = "1000000001";
                     params.nickName = "Me";
                     room_->joinRoom(params, JoinOptions(),
                                     [quit](int, const std::string&) { Quitting(quit)(); });
                   }});
  cases.push_back({"onRoomLeft on the host's thread inside leaveCurrentRoom", [this](Quit quit) {
                     Enter();
                     static QuitAtLifeCycle host("left", Quitting(quit));
                     room_->setLifeCycleListener(&host);
                     room_->leaveCurrentRoom(false);
                   }});
  cases.push_back({"onMemberJoined on the meeting thread", [this](Quit quit) {
                     server_.AddMember(MemberJson("acc-2", 43, 1));
                     Enter();
                     static QuitInRoom host("joined acc-2", Quitting(quit));
                     room_->setListener(&host);
                     standin::InjectUserJoined(43, "acc-2");
                   }});
  cases.push_back(
      {"a media engine's event, onLocalAudioVolume on the device thread", [this](Quit quit) {
         Enter();
         static QuitInRoom host("local volume", Quitting(quit));
         room_->setListener(&host);
         standin::InjectLocalAudioVolume(33);
       }});
  cases.push_back({"the schedule completion of the pre-room service", [this](Quit quit) {
                     LogIn();
                     IOVPreRoomService* pre_room = createOVConvena()->getPreRoomService();
                     pre_room->scheduleRoom(
                         RoomItem(),
                         [quit](int, const std::string&, const RoomItem&) { Quitting(quit)(); });
                   }});
  cases.push_back({"the share start's reply on the command channel's thread, the service lent",
                   [this](Quit quit) {
                     Enter();
                     room_->getScreenShareController()->startAppShare(
                         kSharedWindow, true,
                         [quit](int, const std::string&) { Quitting(quit)(); });
                   }});
  return cases;
}

// One test for each way of quitting, so each ends within its own time limit however slow the
// machine, each moment in a child of its own.
class KitExitAtAnyMomentTest : public KitExitTest, public ::testing::WithParamInterface<Quit> {};

TEST_P(KitExitAtAnyMomentTest, AnExitAtAnyMomentOfTheKitStopsIt) {
  const Quit quit = GetParam();
  for (const Case& one : Cases()) {
    SCOPED_TRACE(one.name);
    ExpectTheExitToStopTheKit(data_, quit == Quit::kExit, [&] {
      WatchTheTeardown();
      one.run(quit);
    });
  }
}

std::string QuitName(Quit quit) {
  return quit == Quit::kExit            ? "Exit"
         : quit == Quit::kLetGoThenExit ? "LetGoThenExit"
                                        : "LetGoAndHostWorkThenExit";
}

void PrintTo(Quit quit, std::ostream* out) { *out << QuitName(quit); }

INSTANTIATE_TEST_SUITE_P(Quits, KitExitAtAnyMomentTest,
                         ::testing::Values(Quit::kExit, Quit::kLetGoThenExit,
                                           Quit::kLetGoWorkThenExit),
                         [](const ::testing::TestParamInfo<Quit>& info) {
                           return QuitName(info.param);
                         });

// The next kit's start waits for the last one's teardown, which waits for the callback's thread.
TEST_F(KitExitTest, AnExitWhileTheNextKitsStartWaitsStopsTheKit) {
  ExpectTheExitToStopTheKit(data_, false, [this] {
    const OVConvenaOptions options = Options();
    static QuitWhenLoggingIn host(kLoginStateLoggedIn, [options] {
      destroyOVConvena();
      if (!createOVConvena()->initialize(options)) std::_Exit(3);
      ExitNow();
    });
    auth_->setListener(&host);
    auth_->loginByAccount("fake-account", "fake-token");
  });
}

std::atomic<IOVAuthService*> g_auth_at_exit{nullptr};
std::atomic<IOVAuthListener*> g_listener_at_exit{nullptr};

// A thread exits holding a lock of the host's that a callback on a kit thread waits for (after a
// let-go inside it, or none): the exit waits for no thread inside the host's code, and neither do
// the host's static destructors that then remove that listener and let the kit go.
TEST_F(KitExitTest, AnExitHoldingALockACallbackWaitsForStopsTheKit) {
  for (const bool let_go : {false, true}) {
    SCOPED_TRACE(let_go ? "the callback let go first" : "no let-go");
    ExpectTheExitToStopTheKit(data_, !let_go, [this, let_go] {
      static std::mutex model;
      static std::atomic<bool> waiting{false};
      std::unique_lock<std::mutex> hold(model);
      static QuitWhenLoggingIn host(kLoginStateLoggedIn, [let_go] {
        if (let_go) destroyOVConvena();
        waiting = true;
        std::lock_guard<std::mutex> take(model);
      });
      auth_->setListener(&host);
      auth_->loginByAccount("fake-account", "fake-token");
      if (!ov_testing::WaitUntil([] { return waiting.load(); }, std::chrono::minutes(2))) {
        std::_Exit(2);
      }
      g_auth_at_exit = auth_;
      g_listener_at_exit = &host;
      g_after_the_stop = [] {
        g_auth_at_exit.load()->removeListener(g_listener_at_exit.load());
        destroyOVConvena();
      };
      ExitNow();
    });
  }
}

// Another thread exits while the report that let the kit go still runs on the host's thread,
// inside its leave: the teardown waits there for the host's call to return, which never comes.
TEST_F(KitExitTest, AnExitWhileTheReportThatLetGoStillRunsStopsTheKit) {
  ExpectTheExitToStopTheKit(data_, false, [this] {
    Enter();
    static std::atomic<bool> let_go{false};
    static QuitAtLifeCycle host("left", [] {
      destroyOVConvena();
      let_go = true;
      ov_testing::WaitUntil([] { return false; }, std::chrono::minutes(2));
    });
    room_->setLifeCycleListener(&host);
    std::thread([] {
      if (!ov_testing::WaitUntil([] { return let_go.load(); }, std::chrono::minutes(2))) {
        std::_Exit(2);
      }
      ExitNow();
    }).detach();
    room_->leaveCurrentRoom(false);
  });
}

// Past the exit's stop, a task posted to each of the kit's idle threads, and an event to the media
// engine's, never runs: each of those threads parks where it would start it.
constexpr int64_t kIdleKitThreads[] = {obase::kThreadAuthService, obase::kThreadPreRovoriv,
                                       obase::kThreadRovoriv, obase::kThreadCommandChannel};
constexpr size_t kIdleKitThreadCount = sizeof(kIdleKitThreads) / sizeof(kIdleKitThreads[0]);
std::atomic<base::PlatformThreadId> g_idle_kit_threads[kIdleKitThreadCount];
std::atomic<base::PlatformThreadId> g_media_event_thread{0};

// Learns which thread each of the kit's idle threads is; false when one is not there.
bool LearnTheIdleKitThreads() {
  for (size_t i = 0; i < kIdleKitThreadCount; ++i) {
    if (!obase::ThreadManager::PostTask(kIdleKitThreads[i], [i] {
          g_idle_kit_threads[i] = base::PlatformThread::CurrentId();
        })) {
      return false;
    }
  }
  if (!ovrtc::standin::RunOnEventThread(
          [](ovrtc::IRtcEngineEventHandlerEx*, ovrtc::IRtcMediaStatsObserver*) {
            g_media_event_thread = base::PlatformThread::CurrentId();
          })) {
    return false;
  }
  return ov_testing::WaitUntil(
      [] {
        for (const auto& thread : g_idle_kit_threads) {
          if (thread.load() == 0) return false;
        }
        return g_media_event_thread.load() != 0;
      },
      std::chrono::minutes(2));
}

void ExpectTheIdleKitThreadsToPark() {
  for (const int64_t thread : kIdleKitThreads) {
    // Refused only by a thread that is gone, which the task then never reaches either.
    obase::ThreadManager::PostTask(thread, [] { std::_Exit(9); });
  }
  ovrtc::standin::RunOnEventThread(
      [](ovrtc::IRtcEngineEventHandlerEx*, ovrtc::IRtcMediaStatsObserver*) { std::_Exit(9); });
  if (!ov_testing::WaitUntil(
          [] {
            for (const auto& thread : g_idle_kit_threads) {
              if (!base::ExitStop::ParkedForTesting(thread.load())) return false;
            }
            return base::ExitStop::ParkedForTesting(g_media_event_thread.load());
          },
          std::chrono::minutes(2))) {
    std::_Exit(11);
  }
}

// An application quits on its own thread, outside any kit call, in a meeting.
TEST_F(KitExitTest, AnExitOutsideAnyKitCallParksEveryKitThread) {
  ExpectTheExitToStopTheKit(data_, true, [this] {
    Enter();
    ASSERT_NE(nullptr, createOVConvena()->getPreRoomService());
    if (!LearnTheIdleKitThreads()) std::_Exit(10);
    g_after_the_stop = &ExpectTheIdleKitThreadsToPark;
    ExitNow();
  });
}

// A listener of the host's, as the kit's listener slots call one.
class Probe {
 public:
  virtual ~Probe() = default;
  virtual void Heard() = 0;
};

std::atomic<base::PlatformThreadId> g_kit_thread{0};

// Runs `task` on the meeting thread once it took its identifier.
void OnTheMeetingThread(const std::function<void()>& task) {
  if (!WaitUntil([&] { return obase::ThreadManager::PostTask(obase::kThreadRovoriv, task); },
                 std::chrono::minutes(2))) {
    std::_Exit(2);
  }
}

// Waits until the kit thread the test holds parked, or `went_on`: false when it went on.
bool ParksRatherThan(const std::atomic<bool>& went_on) {
  if (!WaitUntil(
          [&] { return went_on.load() || base::ExitStop::ParkedForTesting(g_kit_thread.load()); },
          std::chrono::minutes(2))) {
    std::_Exit(11);
  }
  return !went_on.load();
}

std::atomic<bool> g_in_host_code{false};
std::atomic<bool> g_host_code_may_return{false};
std::atomic<bool> g_back_in_the_kit{false};

class HeldHostCode : public Probe {
 public:
  void Heard() override {
    g_in_host_code = true;
    WaitUntil([] { return g_host_code_may_return.load(); }, std::chrono::minutes(2));
  }
};

// A kit thread is inside a listener when the exit begins: the exit does not wait for it, and once
// the listener returns the thread parks right there, running no more of its task.
TEST_F(KitExitTest, AKitThreadBackFromAListenerOnceTheExitBeganParksThere) {
  ExpectTheExitToStopTheKit(data_, true, [] {
    auto* const slot = new ListenerSlot<Probe>;  // never destroyed: the parked thread is in it
    slot->set(new HeldHostCode);
    OnTheMeetingThread([slot] {
      g_kit_thread = base::PlatformThread::CurrentId();
      slot->notify([](Probe* probe) { probe->Heard(); });
      g_back_in_the_kit = true;
    });
    if (!WaitUntil([] { return g_in_host_code.load(); }, std::chrono::minutes(2))) std::_Exit(2);
    g_after_the_stop = [] {
      g_host_code_may_return = true;
      if (!ParksRatherThan(g_back_in_the_kit)) std::_Exit(12);
    };
    ExitNow();
  });
}

std::atomic<bool> g_task_at_work{false};
std::atomic<bool> g_task_may_end{false};
std::atomic<bool> g_task_ended{false};
std::atomic<bool> g_listener_heard{false};
std::atomic<bool> g_timer_fired{false};

class HeardProbe : public Probe {
 public:
  void Heard() override { g_listener_heard = true; }
};

// A kit thread is in the middle of a task when the exit begins, with a timer of its own already
// due: the exit waits for the task to end (the stop's wait lets it go on), the task's report
// reaches no listener, and the thread parks where the timer would fire.
TEST_F(KitExitTest, AKitThreadAtWorkWhenTheExitBeginsEndsItsTaskAndParksAtItsTimer) {
  ExpectTheExitToStopTheKit(data_, true, [] {
    auto* const slot = new ListenerSlot<Probe>;
    slot->set(new HeardProbe);
    OnTheMeetingThread([slot] {
      g_kit_thread = base::PlatformThread::CurrentId();
      const base::TimeDelta delay = base::TimeDelta::FromMilliseconds(1);
      obase::ThreadManager::PostDelayedTask([] { g_timer_fired = true; }, delay);
      const base::TimeTicks due = base::TimeTicks::Now() + delay;
      WaitUntil([due] { return base::TimeTicks::Now() >= due; });
      g_task_at_work = true;
      WaitUntil([] { return g_task_may_end.load(); }, std::chrono::minutes(2));
      slot->notify([](Probe* probe) { probe->Heard(); });
      g_task_ended = true;
    });
    if (!WaitUntil([] { return g_task_at_work.load(); }, std::chrono::minutes(2))) std::_Exit(2);
    base::ExitStop::SetWaitHookForTesting([] { g_task_may_end = true; });
    g_after_the_stop = [] {
      if (!g_task_ended.load()) std::_Exit(13);
      if (g_listener_heard.load()) std::_Exit(14);
      if (!ParksRatherThan(g_timer_fired)) std::_Exit(15);
    };
    ExitNow();
  });
}

std::atomic<bool> g_held_task_may_end{false};
std::atomic<int64_t> g_exit_began_ns{0};

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The exit as shipped, with a kit thread held at work past its bound: the exit waits the whole
// bound for it and then goes on, ending the process with its status and the log's last line. Let
// go once the stop ended, the task ends and the thread parks where it would start its next one.
TEST_F(KitExitTest, TheShippedExitWaitsItsBoundForAThreadAtWorkThenGoesOn) {
  ExpectTheExitToStopTheKit(
      data_, true,
      [] {
        OnTheMeetingThread([] {
          g_kit_thread = base::PlatformThread::CurrentId();
          obase::ThreadManager::PostTask(obase::kThreadRovoriv, [] { g_timer_fired = true; });
          g_task_at_work = true;
          WaitUntil([] { return g_held_task_may_end.load(); }, std::chrono::minutes(2));
        });
        if (!WaitUntil([] { return g_task_at_work.load(); }, std::chrono::minutes(2))) {
          std::_Exit(2);
        }
        g_after_the_stop = [] {
          if (std::chrono::nanoseconds(SteadyNs() - g_exit_began_ns.load()) < kShippedExitBound)
            std::_Exit(20);
          g_held_task_may_end = true;
          if (!ParksRatherThan(g_timer_fired)) std::_Exit(21);
        };
        g_exit_began_ns = SteadyNs();
        ExitNow();
      },
      true);
}

std::atomic<bool> g_first_job_at_work{false};
std::atomic<bool> g_first_job_may_end{false};
std::atomic<base::PlatformThreadId> g_first_job_thread{0};
std::atomic<bool> g_second_job_started{false};
std::atomic<bool> g_borrowed_run_ran{false};
std::function<void()>* g_borrowed_run = nullptr;

// Once the exit began nothing of the kit's starts: a job whose turn comes meanwhile (the one
// before it was under way as the exit began) parks where it would start, a job made later is not
// made, a borrowed run on a thread of the host's does nothing, and a root call is refused.
TEST_F(KitExitTest, NothingOfTheKitStartsOnceTheExitBegan) {
  ExpectTheExitToStopTheKit(data_, true, [] {
    const std::shared_ptr<AuthService> auth = KitAuthServiceMade();
    if (!auth || !WaitUntil([] { return KitLifetime::Settled(); }, std::chrono::minutes(2))) {
      std::_Exit(2);
    }
    g_borrowed_run =
        new std::function<void()>(BorrowedCallback(auth.get(), [] { g_borrowed_run_ran = true; }));
    KitLifetime::SetJobHooksForTesting(
        [] {
          if (g_first_job_at_work.exchange(true)) {
            g_second_job_started = true;
            return;
          }
          g_first_job_thread = base::PlatformThread::CurrentId();
          WaitUntil([] { return g_first_job_may_end.load(); }, std::chrono::minutes(2));
        },
        nullptr);
    KitLifetime::SetJobTurnHookForTesting([] { g_kit_thread = base::PlatformThread::CurrentId(); });
    std::thread([] { KitLifetime::Run([] {}); }).detach();
    if (!WaitUntil([] { return g_first_job_at_work.load(); }, std::chrono::minutes(2))) {
      std::_Exit(2);
    }
    KitLifetime::Run([] {});  // on a thread of its own, waiting for the first
    base::ExitStop::SetWaitHookForTesting([] { g_first_job_may_end = true; });
    g_after_the_stop = [] {
      if (!WaitUntil([] { return g_kit_thread.load() != g_first_job_thread.load(); },
                     std::chrono::minutes(2)) ||
          !ParksRatherThan(g_second_job_started)) {
        std::_Exit(16);
      }
      {
        const KitEntry call;
        KitLifetime::Run([] { std::_Exit(17); });
        if (KitLifetime::JobsWaitingForThisThreadForTesting() != 0) std::_Exit(17);
      }
      (*g_borrowed_run)();
      if (g_borrowed_run_ran.load()) std::_Exit(18);
      if (createOVConvena()->getAuthService()) std::_Exit(19);
    };
    ExitNow();
  });
}

// A host that quits with quick_exit runs none of the exit's other handlers: the kit stops all the
// same, and its log keeps the last line.
TEST_F(KitExitTest, AQuickExitKeepsTheLogsLastLine) {
  ExpectTheExitToStopTheKit(data_, true, [] {
    if (!KitAuthServiceMade() ||
        !WaitUntil([] { return KitLifetime::Settled(); }, std::chrono::minutes(2))) {
      std::_Exit(2);
    }
    KIT_LOG(ALOG_LEVEL_INFO) << kLastLine << ALOGEnd();
    std::at_quick_exit([] { alarm(kExitSeconds); });  // runs first: registered last
    std::quick_exit(kExitStatus);
  });
}

std::atomic<bool> g_let_go_waits{false};

// The exit comes while another thread's let-go waits for a service the exiting thread holds.
TEST_F(KitExitTest, AnExitWhileALetGoWaitsForWhatTheExitingThreadHoldsStopsTheKit) {
  ExpectTheExitToStopTheKit(data_, false, [] {
    const std::shared_ptr<AuthService> held = KitAuthServiceMade();
    if (!held) std::_Exit(2);
    const void* const watched = dynamic_cast<const void*>(held.get());
    SetLentWaitHookForTesting([watched](const void* service) {
      if (service == watched) g_let_go_waits = true;
    });
    std::thread([] { destroyOVConvena(); }).detach();
    if (!ov_testing::WaitUntil([] { return g_let_go_waits.load(); }, std::chrono::minutes(2))) {
      std::_Exit(2);
    }
    ExitNow();
  });
}

// A library the process loads once the kit's stop was registered registers its exit handler as it
// loads (as a GL driver does, even while another thread still loads it): the thread that exits
// the process, one that called into the kit, has the stop registered again first thing in the
// exit, so the kit stops before that handler runs. In a child process.
TEST(KitExitOrderTest, TheExitingThreadStopsTheKitBeforeTheHandlersOfALibraryLoadedLater) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        KitLifetime::StopAtExit();
        { const KitEntry call; }
        void* probe = dlopen(CONVENA_EXIT_ORDER_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
        const auto check_at_exit =
            probe ? reinterpret_cast<void (*)(bool (*)())>(dlsym(probe, "CheckAtExitThat"))
                  : nullptr;
        if (!check_at_exit) std::_Exit(2);
        check_at_exit(&base::ExitStop::Stopped);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ovroom
