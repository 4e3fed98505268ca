// What the command channel hands on once a service was made reaches that service, in order, even
// while the service's thread may not run it yet: it is held there, never dropped. What came of the
// last kit's session is dropped there instead, so a service made while that session still goes
// hears nothing of it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "held_borrowed_run.h"
#include "iov_pre_room_service.h"
#include "kit/borrowed_callback.h"
#include "kit/kit_lifetime.h"
#include "manager/channel_controller.h"
#include "meeting_test_support.h"
#include "services/pre_room_service.h"

namespace ovroom {
namespace {

using ov_testing::WaitUntil;

constexpr char kPushedImAccount[] = "fake-im-account";
constexpr auto kPushHangGuard = std::chrono::minutes(2);

class PushedLists : public IOVPreRoomServiceListener {
 public:
  void reservedSlot() override {}
  void onRoomListChanged(const std::list<RoomItem>& items) override {
    std::string ids;
    for (const RoomItem& item : items)
      ids += (ids.empty() ? "" : ",") + std::to_string(item.rovorivUniqueId);
    reports.Add(ids);
  }
  Reports reports;
};

// A job of the test's own, made now on a thread of its own and held there until `Release`: the
// thread of every service made from now on waits for it before it runs a task.
class HeldJobLine {
 public:
  HeldJobLine() {
    thread_ = std::thread([this] {
      KitLifetime::Run([this] {
        running_ = true;
        EXPECT_TRUE(WaitUntil([this] { return goOn_.load(); }, kPushHangGuard));
      });
    });
    EXPECT_TRUE(WaitUntil([this] { return running_.load(); }));
  }
  ~HeldJobLine() {
    Release();
    thread_.join();
  }
  void Release() { goOn_ = true; }

 private:
  std::atomic<bool> running_{false};
  std::atomic<bool> goOn_{false};
  std::thread thread_;
};

// The channel's hand-over of the commands and reconnects from now on, seen by a callback of the
// test's own on the channel's threads.
class ChannelHandOver {
 public:
  ChannelHandOver() {
    CommandChannel* channel = CommandChannel::GetInstance();
    commands_ =
        channel->addCommandCallback([this](InRoomControlType type, int, const std::string&) {
          reports.Add("command " + std::to_string(type));
        });
    reconnects_ = channel->addReconnectCallback([this](bool success, unsigned) {
      reports.Add(success ? "reconnect" : "reconnect failed");
    });
  }
  ~ChannelHandOver() {
    commands_();
    reconnects_();
  }
  Reports reports;

 private:
  std::function<void()> commands_;
  std::function<void()> reconnects_;
};

class ServicePushesTest : public MeetingKitTest {
 protected:
  void TearDown() override {
    SetBorrowedRunHookForTesting(nullptr);
    KitLifetime::SetJobHooksForTesting(nullptr, nullptr);
    if (IOVPreRoomService* pre_room = createOVConvena()->getPreRoomService())
      pre_room->removeListener(nullptr);
    MeetingKitTest::TearDown();
  }
};

// The pre-room service is made (here by the login's account settings reply) while a job before
// it is held, so its thread runs nothing yet; the channel hands on a list update or a reconnect
// meanwhile. Once the job ended, the listener hears it: the list pushed, or the list asked again.
TEST_F(ServicePushesTest, APushHandedOnBeforeThePreRoomThreadRunsReachesTheListener) {
  const struct {
    const char* name;
    std::function<void(FakeMeetingServer&)> push;
    const char* handedOn;
    const char* heard;
  } cases[] = {
      {"list update",
       [](FakeMeetingServer& server) {
         server.PushCommand(110, 0, R"({"rovorivList":[{"rovorivUniqueId":77,"subject":"P"}]})");
       },
       "command 110", "77"},
      {"reconnect", [](FakeMeetingServer& server) { server.PushRelogin(kPushedImAccount, 200, 3); },
       "reconnect", "500"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    {
      HeldJobLine held;
      ASSERT_NO_FATAL_FAILURE(LogIn());
      PushedLists listener;
      IOVPreRoomService* pre_room = createOVConvena()->getPreRoomService();
      ASSERT_NE(nullptr, pre_room);
      pre_room->setListener(&listener);
      ChannelHandOver handed_over;
      ASSERT_TRUE(server_.WaitForPoll(kPushedImAccount));
      entry.push(server_);
      ASSERT_TRUE(handed_over.reports.WaitFor(1));
      EXPECT_EQ(entry.handedOn, handed_over.reports.Texts()[0]);
      EXPECT_EQ(0u, listener.reports.Texts().size());
      held.Release();
      ASSERT_TRUE(listener.reports.WaitFor(1));
      EXPECT_EQ(entry.heard, listener.reports.Texts()[0]);
      EXPECT_EQ(obase::kThreadPreRovoriv, listener.reports.ThreadIds()[0]);
      pre_room->removeListener(&listener);
    }
    // The next case starts from a kit of its own.
    destroyOVConvena();
    ASSERT_NO_FATAL_FAILURE(OpenKit());
    kicks_.reports.Clear();
  }
}

// The channel takes pushes from the IM login's last step, before the login's completion runs on
// the service's thread. A forced logout handed on while that step is still held on the IM SDK's
// thread reaches the service all the same, and ends the login once it completed.
TEST_F(ServicePushesTest, AForcedLogoutHandedOnBeforeTheLoginCompletedEndsTheLogin) {
  const void* const auth = dynamic_cast<const void*>(auth_);
  std::atomic<bool> reached{false};
  std::atomic<bool> go_on{false};
  SetBorrowedRunHookForTesting([&](const void* service) {
    if (service != auth || !OnImSdkThread() || reached.exchange(true)) return;
    EXPECT_TRUE(WaitUntil([&] { return go_on.load(); }));
  });
  ChannelHandOver handed_over;
  ASSERT_EQ(0, auth_->loginByAccount("fake-account", "fake-token"));
  ASSERT_TRUE(WaitUntil([&] { return reached.load(); }, kPushHangGuard));
  ASSERT_TRUE(server_.WaitForPoll(kPushedImAccount));
  server_.PushMessage(kPushedImAccount, R"({"type":1000,"data":{}})");
  ASSERT_TRUE(handed_over.reports.WaitFor(1));
  EXPECT_EQ("command 1000", handed_over.reports.Texts()[0]);
  EXPECT_EQ(kLoginStateLoggingIn, auth_->getLoginState());
  go_on = true;
  ASSERT_TRUE(kicks_.reports.WaitFor(4));
  EXPECT_EQ((Texts{"state 1", "state 2", "kicked", "state 7"}), kicks_.reports.Texts());
  EXPECT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateIdle; }));
}

// A kit made while the last kit's teardown is held, so that kit's IM session still goes: what
// that session pushes meanwhile is handed on to the new kit's pre-room service too, and dropped
// there. The first list its listener hears is the one pushed once it logged in itself.
TEST_F(ServicePushesTest, APushOfTheLastKitsSessionDoesNotReachTheNextKit) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_TRUE(server_.WaitForPoll(kPushedImAccount));
  std::atomic<bool> held{false};
  std::atomic<bool> go_on{false};
  KitLifetime::SetJobHooksForTesting(
      [&] {
        if (held.exchange(true)) return;
        EXPECT_TRUE(WaitUntil([&] { return go_on.load(); }, kPushHangGuard));
      },
      nullptr);
  std::thread letting_go([] { destroyOVConvena(); });
  ASSERT_TRUE(WaitUntil([&] { return held.load(); }));

  IOVConvena* next = createOVConvena();
  ASSERT_TRUE(next->initialize(Options()));
  IOVPreRoomService* pre_room = next->getPreRoomService();
  ASSERT_NE(nullptr, pre_room);
  PushedLists listener;
  pre_room->setListener(&listener);
  {
    ChannelHandOver handed_over;
    server_.PushCommand(110, 0, R"({"rovorivList":[{"rovorivUniqueId":77,"subject":"Old"}]})");
    ASSERT_TRUE(handed_over.reports.WaitFor(1));
  }
  go_on = true;
  letting_go.join();
  KitLifetime::SetJobHooksForTesting(nullptr, nullptr);

  auth_ = static_cast<AuthService*>(next->getAuthService());
  ASSERT_NE(nullptr, auth_);
  auth_->setListener(&kicks_);
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_TRUE(server_.WaitForPoll(kPushedImAccount));
  server_.PushCommand(110, 0, R"({"rovorivList":[{"rovorivUniqueId":88,"subject":"New"}]})");
  ASSERT_TRUE(listener.reports.WaitFor(1));
  EXPECT_EQ("88", listener.reports.Texts()[0]);
  pre_room->removeListener(&listener);
}

}  // namespace
}  // namespace ovroom
