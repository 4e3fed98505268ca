// The kit tells the host holding no lock of its own. A host that guards its member model with a
// mutex of its own takes it in each member report, while its UI thread holds it and asks the kit
// for the members: both return. A host that lets the kit go inside "joined" while a device report
// on another thread asks for the member count: both return. And across every test of this
// executable no host call reaches the host-call funnel under a kit lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "in_room_test_support.h"
#include "kit/kit_lock.h"

namespace ovroom {
namespace {

class NoHostCallUnderAKitLock : public ::testing::Environment {
 public:
  void TearDown() override { EXPECT_EQ(0u, kit_lock::HostCallsUnderKitLock()); }
};

::testing::Environment* const g_no_host_call_under_a_kit_lock =
    ::testing::AddGlobalTestEnvironment(new NoHostCallUnderAKitLock);

// Gives up the whole run: threads that wait for each other for good cannot be joined.
void AbortUnless(bool returned, const std::string& what) {
  if (returned) return;
  std::fprintf(stderr, "%s: deadlocked\n", what.c_str());
  std::abort();
}

// The in-room listener of a host; the first report named `moment` runs `atMoment` inside it.
class LockingHost : public InRoom {
 public:
  void onMemberJoined(const std::string& id) override {
    InRoom::onMemberJoined(id);
    Heard("joined " + id);
  }
  void onMemberLeft(const std::string& id, int index) override {
    InRoom::onMemberLeft(id, index);
    Heard("left " + id);
  }
  void onMemberRemoved(const std::string& id) override {
    InRoom::onMemberRemoved(id);
    Heard("removed " + id);
  }
  void onHostChanged(const std::list<std::string>& ids) override {
    InRoom::onHostChanged(ids);
    Heard("host " + (ids.empty() ? std::string("-") : ids.front()));
  }
  void onFocusChanged(const std::string& id, bool focus) override {
    InRoom::onFocusChanged(id, focus);
    Heard("focus " + id + " " + Flag(focus));
  }
  void onActiveSpeakerChanged(const std::string& id, const std::string& nick) override {
    InRoom::onActiveSpeakerChanged(id, nick);
    Heard("speaker " + id);
  }
  void onHandsUpChanged(const std::string& id, const HandsUpInfo& info) override {
    InRoom::onHandsUpChanged(id, info);
    Heard("hands " + id);
  }
  void onRecordDeviceStateChanged(const std::string& id, bool state) override {
    InRoom::onRecordDeviceStateChanged(id, state);
    if (onRecordDevice) onRecordDevice();
  }

  std::string moment;
  std::function<void()> atMoment;
  std::function<void()> onRecordDevice;
  std::atomic<bool> reached{false};
  std::atomic<bool> passed{false};

 private:
  void Heard(const std::string& text) {
    if (text != moment || reached.exchange(true)) return;
    atMoment();
    passed = true;
  }
};

class MemberReportsHostLockTest : public InRoomKitTest {
 protected:
  // acc-2 (uid 43) is the host and the focus, listed by the server; `joined` has it in the
  // channel too. Then `host_` listens instead of the fixture's listener.
  void EnterWithTheHost(bool joined) {
    server_.AddMember(MemberJson("acc-2", 43, 2));
    server_.PatchMeeting(R"({"hostAccountId":"acc-2","focusAccountId":"acc-2"})");
    Enter();
    if (joined) RemoteJoins("acc-2", 43);
    room_->setListener(&host_);
  }

  LockingHost host_;
};

ovrtc::RemoteAudioStats LoudAudio(uint64_t uid) {
  ovrtc::RemoteAudioStats entry{};
  entry.uid = uid;
  entry.quality = 3;
  entry.volume = 60;
  return entry;
}

// A member report, and the road that brings it about.
struct MemberReport {
  const char* report;
  bool joined;  // acc-2 is in the channel before the road
  std::function<bool()> road;
};

void PrintTo(const MemberReport& report, std::ostream* os) { *os << report.report; }

bool Acc2Joins() { return standin::InjectUserJoined(43, "acc-2"); }
bool Acc2Speaks() { return standin::InjectRemoteAudioStats({LoudAudio(43)}); }
bool Acc2Leaves() { return standin::InjectUserLeft(43, 0); }

class HostLockTest : public MemberReportsHostLockTest,
                     public ::testing::WithParamInterface<MemberReport> {};

TEST_P(HostLockTest, AHostQueryingUnderItsOwnLockWhileItsListenerTakesItReturns) {
  const MemberReport& report = GetParam();
  ASSERT_NO_FATAL_FAILURE(EnterWithTheHost(report.joined));
  std::mutex model;  // the host's own member model
  std::atomic<bool> ui_holds{false};
  std::atomic<bool> ui_done{false};
  host_.moment = report.report;
  host_.atMoment = [&] {
    // The UI thread takes the model's lock first; this report then waits for it.
    EXPECT_TRUE(WaitUntil([&] { return ui_holds.load(); }));
    std::lock_guard<std::mutex> hold(model);
  };
  std::thread ui([&] {
    EXPECT_TRUE(WaitUntil([&] { return host_.reached.load(); }));
    {
      std::lock_guard<std::mutex> hold(model);
      ui_holds = true;
      std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
      room_->getAllMembers(members);
      room_->getMembers(members, {1, 2});
      room_->getMember("acc-2");
      room_->getMemberCount();
    }
    ui_done = true;
  });
  ASSERT_TRUE(report.road());
  AbortUnless(WaitUntil([&] { return host_.passed && ui_done; }),
              std::string("the host's query and its report ") + report.report);
  ui.join();
  Settle();
}

INSTANTIATE_TEST_SUITE_P(EachMemberReport, HostLockTest,
                         ::testing::Values(MemberReport{"joined acc-2", false, Acc2Joins},
                                           MemberReport{"speaker acc-2", true, Acc2Speaks},
                                           MemberReport{"host -", true, Acc2Leaves},
                                           MemberReport{"focus  0", true, Acc2Leaves},
                                           MemberReport{"left acc-2", true, Acc2Leaves},
                                           MemberReport{"removed acc-2", true, Acc2Leaves},
                                           MemberReport{"hands acc-2", true, Acc2Leaves}),
                         [](const ::testing::TestParamInfo<MemberReport>& info) {
                           std::string name;
                           for (const char* c = info.param.report; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

class LetGoInsideJoinedTest : public MemberReportsHostLockTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(LetGoInsideJoinedTest, ALetGoInsideJoinedWhileADeviceReportQueriesReturns) {
  const bool release = GetParam();
  ASSERT_NO_FATAL_FAILURE(EnterWithTheHost(false));
  std::atomic<bool> device_inside{false};
  std::atomic<bool> device_done{false};
  std::atomic<int> count{-1};
  host_.moment = "joined acc-2";
  host_.atMoment = [&] {
    // The device report is inside the host (the let-go waits for it) before the let-go starts.
    EXPECT_TRUE(WaitUntil([&] { return device_inside.load(); }));
    if (release) createOVConvena()->release();
    destroyOVConvena();
  };
  RovorivService* room = room_;
  host_.onRecordDevice = [&] {
    if (device_inside.exchange(true)) return;
    count = room->getMemberCount();
    device_done = true;
  };
  ASSERT_TRUE(standin::InjectUserJoined(43, "acc-2"));
  ASSERT_TRUE(WaitUntil([&] { return host_.reached.load(); }));
  ASSERT_TRUE(standin::InjectAudioDeviceStateChanged("mic-2", 1, 1));
  AbortUnless(WaitUntil([&] { return host_.passed && device_done; }),
              "a let-go inside \"joined\" and a device report's member query");
  EXPECT_EQ(2, count.load());  // the own member and acc-2
  // The next kit waits for the old one's teardown.
  ASSERT_NO_FATAL_FAILURE(OpenKit());
}

INSTANTIATE_TEST_SUITE_P(LetGo, LetGoInsideJoinedTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ReleaseThenDestroy" : "Destroy");
                         });

}  // namespace
}  // namespace ovroom
