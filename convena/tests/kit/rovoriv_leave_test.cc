// A leave while the meeting's IM connection is lost: the member is still in the media channel,
// so the channel's leave ends the meeting as any leave does.
#include <gtest/gtest.h>

#include <string>

#include "meeting_test_support.h"
#include "ovrtc/ovrtc_testing.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

using ov_testing::WaitUntil;
using RovorivLeaveTest = MeetingKitTest;

TEST_F(RovorivLeaveTest, ALeaveAfterTheImConnectionWasLostEndsTheMeeting) {
  const struct {
    const char* name;
    bool logIn;
    const char* imAccount;
  } cases[] = {{"member", true, "fake-im-account"}, {"guest", false, "fake-guest-im"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    life_.reports.Clear();
    if (c.logIn) LogIn();
    Reports completion;
    ASSERT_EQ("200 success", Join(&completion));
    ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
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

}  // namespace
}  // namespace ovroom
