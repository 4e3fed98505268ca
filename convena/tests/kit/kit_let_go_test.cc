// A host lets the kit go at any moment: during the kick-out after a 401, during "left", during a
// login-state change and during a join; from another thread while the kit's callback runs, and
// from inside that callback; by destroyOVConvena() alone or after release(). The process never
// aborts (no service ends on its own thread), and no host listener is called once the let-go
// returned.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "controller_test_support.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "iov_screen_share_controller.h"
#include "kit/host_call_gate.h"
#include "kit/kit_services.h"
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

}  // namespace
}  // namespace ovroom
