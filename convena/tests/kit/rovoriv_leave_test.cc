// Leaving a meeting: while the meeting's IM connection is lost, and by letting the kit go.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "meeting_test_support.h"
#include "ovrtc/ovrtc_testing.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

using ov_testing::WaitUntil;

class RovorivLeaveTest : public MeetingKitTest {
 protected:
  // Joins as a member (logged in first) or as a guest and waits for "connected".
  void Enter(bool member) {
    life_.reports.Clear();
    if (member) LogIn();
    Reports completion;
    ASSERT_EQ("200 success", Join(&completion));
    ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  }
  // Leaves the meeting, waits for its end and, for a member, logs out.
  void LeaveAndLogOut(bool member) {
    EXPECT_EQ(0, room_->leaveCurrentRoom(false));
    EXPECT_EQ("ended", LifeAfter(5).back());
    if (member) {
      ASSERT_EQ(0, auth_->logout());
    }
    EXPECT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateIdle; }));
  }
  // The engine's channel calls and its release, in order.
  static Texts ChannelCalls() {
    Texts names;
    for (const auto& call : ovrtc::standin::Calls()) {
      if (call.name == "joinChannel" || call.name == "leaveChannel" || call.name == "release")
        names.push_back(call.name);
    }
    return names;
  }
  // Waits until the engine's events so far went through thread 3.
  void SettleEvents() {
    ASSERT_TRUE(ovrtc::standin::Flush());
    auto ran = std::make_shared<std::atomic<bool>>(false);
    obase::ThreadManager::PostTask(obase::kThreadRovoriv, [ran] { *ran = true; });
    ASSERT_TRUE(WaitUntil([&] { return ran->load(); }));
  }
};

// A leave while the meeting's IM connection is lost: the member is still in the media channel,
// so the channel's leave ends the meeting as any leave does.
TEST_F(RovorivLeaveTest, ALeaveAfterTheImConnectionWasLostEndsTheMeeting) {
  const struct {
    const char* name;
    bool logIn;
    const char* imAccount;
  } cases[] = {{"member", true, "fake-im-account"}, {"guest", false, "fake-guest-im"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Enter(c.logIn));
    ASSERT_TRUE(server_.WaitForPoll(c.imAccount));
    server_.PushDisconnect(c.imAccount);
    ASSERT_EQ("lost", LifeAfter(3)[2]);

    EXPECT_EQ(0, room_->leaveCurrentRoom(false));
    EXPECT_EQ((Texts{"connecting", "connected", "lost", "disconnected 1", "ended"}), LifeAfter(5));
    EXPECT_EQ(nullptr, room_->getRoomInfo());
    EXPECT_EQ(kRovorivIdle, room_->status());
    if (c.logIn) {
      ASSERT_EQ(0, auth_->logout());
    } else {
      // The guest's engine and IM session go with the meeting.
      EXPECT_TRUE(WaitUntil([] { return ovrtc::standin::LiveEngines() == 0; }));
    }
    EXPECT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateIdle; }));
    EXPECT_TRUE(WaitUntil([&] { return server_.ImAccounts().empty(); }));
  }
}

// A kit let go in a meeting, by release() before destroyOVConvena() as a host shutting down does or
// by destroyOVConvena() alone, leaves it as a leave does, without a word to the host that let it
// go: the engine leaves the media channel before it goes, the meeting is not ended for the
// others, and the next kit in the process joins at once.
TEST_F(RovorivLeaveTest, AKitLetGoInAMeetingLeavesItAndTheNextKitJoinsAtOnce) {
  const struct {
    const char* name;
    bool logIn;
    bool release;
  } cases[] = {{"member, released", true, true},
               {"member, destroyed", true, false},
               {"guest, released", false, true},
               {"guest, destroyed", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ovrtc::standin::ClearCalls();
    ASSERT_NO_FATAL_FAILURE(Enter(c.logIn));

    if (c.release) createOVConvena()->release();
    destroyOVConvena();
    EXPECT_EQ((Texts{"connecting", "connected"}), life_.reports.Texts());
    EXPECT_EQ((Texts{"joinChannel", "leaveChannel", "release"}), ChannelCalls());
    EXPECT_EQ(0, ovrtc::standin::LiveEngines());
    EXPECT_TRUE(server_.RequestsFor("rovoriv/delete").empty());  // not ended for the others

    OpenKit();
    ASSERT_NO_FATAL_FAILURE(Enter(c.logIn));

    ASSERT_NO_FATAL_FAILURE(LeaveAndLogOut(c.logIn));
  }
}

// The engine's events still on their way when the kit is let go (held on the engine's event
// thread: the leave of the channel, or the answer of a channel join still under way) reach no later
// kit: the engine is not left joined, and the next meeting is not ended by them.
TEST_F(RovorivLeaveTest, EventsOfALetGoKitsChannelDoNotReachTheNextKitsMeeting) {
  namespace standin = ovrtc::standin;
  for (const bool joined : {true, false}) {
    SCOPED_TRACE(joined ? "let go in the meeting" : "let go while its channel join is under way");
    if (joined) {
      ASSERT_NO_FATAL_FAILURE(Enter(true));
    } else {
      LogIn();
    }
    // Held until the engine is released or, failing that, until the next kit joins the channel.
    const size_t joins = standin::CallsNamed("joinChannel").size();
    const size_t next_kits_join = joins + (joined ? 1 : 2);
    ASSERT_TRUE(standin::RunOnEventThread([next_kits_join](auto*, auto*) {
      WaitUntil([&] {
        return !standin::CallsNamed("release").empty() ||
               standin::CallsNamed("joinChannel").size() == next_kits_join;
      });
    }));
    if (!joined) {
      Reports completion;
      ASSERT_EQ("200 success", Join(&completion));
      ASSERT_TRUE(
          WaitUntil([&] { return standin::CallsNamed("joinChannel").size() == joins + 1; }));
    }
    createOVConvena()->release();
    destroyOVConvena();

    OpenKit();
    ASSERT_NO_FATAL_FAILURE(Enter(true));
    SettleEvents();
    EXPECT_EQ((Texts{"connecting", "connected"}), life_.reports.Texts());
    EXPECT_EQ(kRovorivConnected, room_->status());
    ASSERT_NO_FATAL_FAILURE(LeaveAndLogOut(true));
  }
}

}  // namespace
}  // namespace ovroom
