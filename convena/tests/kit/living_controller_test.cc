// The live streaming controller: the host's start, update and stop commands with their bodies,
// the completion's (success, code, message), and the live state read back from the meeting
// record once the server's live-status push has been applied.
#include <gtest/gtest.h>

#include <string>

#include "controller_test_support.h"
#include "iov_room_living_controller.h"

namespace ovroom {
namespace {

class LivingControllerTest : public ControllerKitTest {
 protected:
  IOVRoomLivingController* Living() { return room_->getLivingController(); }
  static OVLiveCompletion HeardLive(Reports* reports) {
    return [reports](bool success, int code, const std::string& message) {
      reports->Add(std::string(success ? "ok " : "failed ") + std::to_string(code) + " " + message);
    };
  }
  static OVRoomLiveInfo Info() {
    OVRoomLiveInfo info;
    info.title = "Town hall";
    info.password = "live-secret";
    info.layout = 2;
    info.chatRoomEnabled = true;
    info.chatRoomIndependent = true;  // never sent as true
    info.webAccessControlLevel = 1;
    info.liveAccountIds = {"acc-2", "nobody", "fake-account"};
    return info;
  }
};

TEST_F(LivingControllerTest, WithoutAMeetingNothingIsSent) {
  ASSERT_NE(nullptr, Living());
  OVRoomLiveInfo info;
  EXPECT_EQ(-1, Living()->getLiveInfo(info));
  EXPECT_FALSE(Living()->isLiving());
  EXPECT_EQ(-1, Living()->startLive(Info(), nullptr));
  EXPECT_EQ(-1, Living()->updateLive(Info(), nullptr));
  EXPECT_EQ(-1, Living()->stopLive(nullptr));
  EXPECT_EQ(0u, Sent("rovoriv/live/startByHost") + Sent("rovoriv/live/endByHost"));
}

TEST_F(LivingControllerTest, StartUpdateAndStopGoOutAndThePushReachesRecordAndListener) {
  server_.AddMember(MemberJson("acc-2", 43, 1));
  Enter();
  RemoteJoins("acc-2", 43);
  in_room_.reports.Clear();

  Reports done;
  ASSERT_EQ(0, Living()->startLive(Info(), HeardLive(&done)));
  // Members only, in the order given; "nobody" is left out.
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","password":"live-secret","title":"Town hall",)"
                  R"("liveLayout":2,"liveChatRoomEnable":true,"liveChatRoomIndependent":false,)"
                  R"("liveWebAccessControlLevel":1,"liveAVRoomUids":[43,42]})"),
            NextBody("rovoriv/live/startByHost"));
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ("ok -1 ", done.Texts()[0]);
  EXPECT_EQ((Texts{"live 2"}), InRoomAfter(1));
  OVRoomLiveInfo live;
  ASSERT_EQ(0, Living()->getLiveInfo(live));
  EXPECT_EQ("Town hall", live.title);
  EXPECT_EQ((std::vector<std::string>{"acc-2", "fake-account"}), live.liveAccountIds);

  OVRoomLiveInfo changed = Info();
  changed.layout = 3;
  changed.chatRoomEnabled = false;
  changed.liveAccountIds = {"nobody"};
  ASSERT_EQ(0, Living()->updateLive(changed, HeardLive(&done)));
  // No member left: no "liveAVRoomUids" at all.
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","liveLayout":3,"liveChatRoomEnable":false})"),
            NextBody("rovoriv/live/updateDuringOnLiveByHost"));
  ASSERT_TRUE(done.WaitFor(2));
  EXPECT_EQ("ok -1 ", done.Texts()[1]);

  ASSERT_EQ(0, Living()->stopLive(HeardLive(&done)));
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001"})"), NextBody("rovoriv/live/endByHost"));
  ASSERT_TRUE(done.WaitFor(3));
  EXPECT_EQ((Texts{"live 2", "live 2", "live 3"}), InRoomAfter(3));
}

TEST_F(LivingControllerTest, IsLivingFollowsTheRecordsEnabledFlagOnly) {
  ov_testing::FakeMeetingReply join =
      ov_testing::FakeMeetingServer::CannedReply("rovoriv/joinInfo");
  const std::string off = R"("live":{"enable":false)";
  ASSERT_NE(std::string::npos, join.ret_json.find(off));
  join.ret_json.replace(join.ret_json.find(off), off.size(), R"("live":{"enable":true)");
  server_.SetReply("rovoriv/joinInfo", join);
  Enter();
  EXPECT_TRUE(Living()->isLiving());
  // Whatever the live state says: a push of state 3 leaves the flag alone.
  server_.PushCommand(114, 0, R"({"state":3})");
  EXPECT_EQ((Texts{"live 3"}), InRoomAfter(1));
  EXPECT_TRUE(Living()->isLiving());
}

TEST_F(LivingControllerTest, ARefusalReachesTheCompletionAsAFailure) {
  Enter();
  ov_testing::FakeMeetingReply refused;
  refused.code = 1003;
  refused.msg = "live not enabled";
  server_.SetReply("rovoriv/live/startByHost", refused);
  Reports done;
  ASSERT_EQ(0, Living()->startLive(Info(), HeardLive(&done)));
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ("failed 1003 live not enabled", done.Texts()[0]);
  // An empty completion is fine too.
  ASSERT_EQ(0, Living()->stopLive(nullptr));
  EXPECT_TRUE(WaitUntil([&] { return Sent("rovoriv/live/endByHost") == 1; }));
}

// With request bodies in the log: the start's body, the server's live-status push and the
// meeting's own password all show the mask instead.
class LivingControllerLogTest : public LivingControllerTest {
 protected:
  void AdjustOptions(OVConvenaOptions* options) override { options->httpLogLevel = 1; }
};

TEST_F(LivingControllerLogTest, PasswordsNeverReachTheLog) {
  server_.PatchMeeting(R"({"password":"room-secret"})");
  Enter();
  Reports done;
  ASSERT_EQ(0, Living()->startLive(Info(), HeardLive(&done)));
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ((Texts{"live 2"}), InRoomAfter(1));
  EXPECT_EQ("live-secret", room_->getRoomInfo()->getLiveInfo().password);
  const std::string logs = KitLogs();
  EXPECT_NE(std::string::npos, logs.find("live/startByHost")) << logs;
  EXPECT_NE(std::string::npos, logs.find(R"("password":"******")")) << logs;
  EXPECT_EQ(std::string::npos, logs.find("live-secret")) << logs;
  EXPECT_EQ(std::string::npos, logs.find("room-secret")) << logs;
}

}  // namespace
}  // namespace ovroom
