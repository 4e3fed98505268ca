// The meeting service's roads end to end: the REST join, create and anonymous join at the fake
// meeting server, the meeting information over the IM stand-in's pass-through, and the channel
// join on the media engine stand-in; then leave, finish, failures and forced ends.
#include "services/rovoriv_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../thread_reports.h"
#include "iov_convena.h"
#include "manager/channel_controller.h"
#include "manager/rtc_manager.h"
#include "meeting_test_support.h"
#include "ovrtc/ovrtc_testing.h"
#include "services/auth_service.h"
#include "services/ov_convena.h"
#include "services/rovoriv/command_request.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

using ov_testing::FakeMeetingReply;
using ov_testing::FakeMeetingServer;
using ov_testing::WaitUntil;
namespace standin = ovrtc::standin;

using RovorivServiceTest = MeetingKitTest;

// The logged-in road through a whole meeting. The report lists compared here are cumulative: the
// leave is checked against all five texts, so the first two entries are still those of the join.
TEST_F(RovorivServiceTest, ALoggedInJoinReachesConnectedAndALeaveEndsTheMeeting) {
  LogIn();
  EXPECT_EQ(nullptr, room_->getRoomInfo());
  Reports completion;
  EXPECT_EQ("200 success", Join(&completion));
  EXPECT_EQ(-1, completion.ThreadIds()[0]);  // on the transfer thread
  EXPECT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  // Both life cycle reports carry thread 3 while the completion carried -1. They are delivered on
  // different threads, so this test compares no order between the completion and the reports.
  EXPECT_EQ((std::vector<int64_t>{3, 3}), life_.reports.ThreadIds());
  EXPECT_EQ(kRovorivConnected, room_->status());
  const auto joins = standin::CallsNamed("joinChannel");
  ASSERT_EQ(1u, joins.size());
  // The arguments are the checksum, the channel name and the uid, the same three values that the
  // guest reply further down spells out as avRoomCheckSum, avRoomCName and avRoomUid.
  EXPECT_EQ("fake-sum, channel-500, 42", joins[0].args);
  // The engine of the login was kept: the meeting's key is the same.
  EXPECT_TRUE(standin::CallsNamed("release").empty());
  EXPECT_EQ(1, standin::LiveEngines());
  // An ASSERT, because the next two lines dereference the information.
  ASSERT_NE(nullptr, room_->getRoomInfo());
  EXPECT_EQ("Fake meeting", room_->getRoomInfo()->getSubject());
  EXPECT_EQ("1000000001", room_->getRoomInfo()->getRoomId());
  // The information request and the sync after the channel join.
  ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor("rovoriv/info").size() == 2; }));
  // Index 0 exists only because of the wait above. The requests run beside the reports, so
  // "connected" alone does not prove that both have reached the server.
  EXPECT_EQ("fake-token", server_.RequestsFor("rovoriv/info")[0].Header("accountToken"));

  // The argument decides between leaving and finishing: false gives "disconnected 1" and no delete
  // request, true gives "disconnected 2" and one delete, as the next test shows.
  EXPECT_EQ(0, room_->leaveCurrentRoom(false));
  EXPECT_EQ((Texts{"connecting", "connected", "left", "disconnected 1", "ended"}), LifeAfter(5));
  EXPECT_EQ(nullptr, room_->getRoomInfo());
  EXPECT_EQ(kRovorivIdle, room_->status());
  EXPECT_TRUE(server_.RequestsFor("rovoriv/delete").empty());
  // A logged-in user keeps the engine and the IM session.
  EXPECT_EQ(1, standin::LiveEngines());
  EXPECT_EQ(Texts{"fake-im-account"}, server_.ImAccounts());
}

// The same road as above up to "connected", then a leave with true. Only the reason in the fourth
// report and the delete request tell the two ends apart.
TEST_F(RovorivServiceTest, FinishingTheMeetingSendsOneDeleteAndReportsEndedBySelf) {
  LogIn();
  Reports completion;
  Join(&completion);
  ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  EXPECT_EQ(0, room_->leaveCurrentRoom(true));
  EXPECT_EQ((Texts{"connecting", "connected", "left", "disconnected 2", "ended"}), LifeAfter(5));
  // The delete is waited for separately, since the five reports do not show that the request has
  // already reached the server.
  ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor("rovoriv/delete").size() == 1; }));
  EXPECT_NE(std::string::npos, server_.RequestsFor("rovoriv/delete")[0].body.find("1000000001"));
}

// There is no LogIn here, so the join itself has to fetch a guest account, log it in to the IM and
// start the engine. The leave must take all three away again, unlike the leave of a logged-in
// user, who keeps them.
TEST_F(RovorivServiceTest, AnAnonymousJoinInstallsTheGuestAndItsEndRemovesIt) {
  Reports completion;
  EXPECT_EQ("200 success", Join(&completion));
  EXPECT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  EXPECT_EQ(kLoginStateLoggedIn, auth_->getLoginState());
  ASSERT_NE(nullptr, auth_->getAccountInfo());
  EXPECT_EQ("fake-guest", auth_->getAccountInfo()->getAccountId());
  EXPECT_EQ(Texts{"fake-guest-im"}, server_.ImAccounts());
  ASSERT_EQ(1u, server_.RequestsFor("rovoriv/anonymousJoinInfo").size());
  // The guest has no token yet when this request is sent, but an authorization header must be
  // there all the same.
  EXPECT_FALSE(server_.RequestsFor("rovoriv/anonymousJoinInfo")[0].Header("authorization").empty());

  EXPECT_EQ(0, room_->leaveCurrentRoom(false));
  EXPECT_EQ((Texts{"connecting", "connected", "left", "disconnected 1", "ended"}), LifeAfter(5));
  // Only the guest's disappearance from the IM server is polled for. The login state, the account
  // and the engine are read straight afterwards, so they must be cleared by then.
  EXPECT_TRUE(WaitUntil([&] { return server_.ImAccounts().empty(); }));
  EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
  EXPECT_EQ(nullptr, auth_->getAccountInfo());
  EXPECT_EQ(0, standin::LiveEngines());
}

// Every case runs in the same fixture, so each round has to undo its script and its login before
// the next one starts. The expected reports are computed from the sign and size of the reason.
TEST_F(RovorivServiceTest, EachFailingStepIsReportedWithItsReasonAndTheServiceIsIdleAgain) {
  struct Case {
    const char* what;
    bool log_in;
    bool create;
    // Runs after the login and before the join, so a scripted engine result or IM refusal hits the
    // meeting's road and not the login's.
    std::function<void()> script;
    // The sign is a marker of this table only, and the absolute value is what gets reported. For
    // example -3 expects "failed 3", "ended", while 4 expects "connecting", "failed 4", "ended".
    int reason;
  };
  FakeMeetingReply refused;
  refused.code = 2000;
  refused.msg = "no such meeting";
  refused.ret_json.clear();
  FakeMeetingReply broken = refused;
  broken.code = 500;
  // Refused information gives reason 1 on the create road and 2 on the join road. A refused
  // joinChannel call becomes 4 whatever the engine returned (30002 here), but a bad join event
  // passes its own code on (30005). A refused IM login adds its code to 10000, so 408 becomes
  // 10408.
  const std::vector<Case> cases = {
      {"create: the meeting information is refused with 2000", true, true,
       [&] { server_.SetReply("rovoriv/info", refused); }, 1},
      {"join: the meeting information is refused", true, false,
       [&] { server_.SetReply("rovoriv/info", broken); }, 2},
      {"anonymous: the engine does not start", false, false,
       [&] { standin::SetNextResult("initialize", 30001); }, -3},
      {"the channel join is refused", true, false,
       [&] { standin::SetNextResult("joinChannel", 30002); }, 4},
      {"anonymous: the IM login is refused", false, false, [&] { server_.RefuseImLogin(408); },
       10408},
      {"the engine's join result", true, false, [&] { standin::SetJoinEventResult(30005); }, 30005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.log_in) LogIn();
    // Cleared after the login, so that the reports counted below are those of this case alone.
    life_.reports.Clear();
    c.script();
    Reports completion;
    if (c.create) {
      CreateRoomParams params;
      params.roomId = "1000000001";
      params.nickName = "Me";
      ASSERT_EQ(0,
                room_->createRoom(params, CreateRoomOptions(), [&](int code, const std::string&) {
                  completion.Add(std::to_string(code));
                }));
    } else {
      Join(&completion);
    }
    // A negative reason: the road fails before it connects (the engine comes first).
    Texts expected = {"failed " + std::to_string(std::abs(c.reason)), "ended"};
    if (c.reason > 0) expected.insert(expected.begin(), "connecting");
    const Texts reports = LifeAfter(expected.size());
    // Only the first expected.size() reports are compared: three when "connecting" is expected,
    // two otherwise.
    EXPECT_EQ(expected, Texts(reports.begin(), reports.begin() + expected.size()));
    // Polled, because the "ended" report alone is not taken as proof that the status is idle
    // already.
    EXPECT_TRUE(WaitUntil([&] { return room_->status() == kRovorivIdle; }));
    EXPECT_EQ(nullptr, room_->getRoomInfo());
    // A guest exists only for the meeting, so a failed join must also take down the engine and the
    // guest's login. A logged-in user keeps both, and the logout at the end of the round removes
    // them.
    if (!c.log_in) {
      EXPECT_TRUE(WaitUntil([] { return standin::LiveEngines() == 0; }));
      EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
    }
    // The scripts are undone only once the service is idle. Earlier, a reply or an engine result
    // could change under a join that is still running; later, the logout below would meet the
    // scripted replies.
    server_.ResetReplies();
    server_.RefuseImLogin(0);
    standin::Reset();
    if (c.log_in) {
      ASSERT_EQ(0, auth_->logout());
      ASSERT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateIdle; }));
    }
  }
}

// A leave that falls between the guest's join reply and the end of the IM login. The held reply
// keeps that gap open for as long as the test needs it.
TEST_F(RovorivServiceTest, LeavingDuringTheAnonymousImLoginNeverEntersTheMeeting) {
  FakeMeetingReply held;
  held.ret_json.clear();
  held.transport.hold = true;
  server_.SetReply("/im/login", held);
  Reports completion;
  Join(&completion);
  ASSERT_EQ(Texts{"connecting"}, LifeAfter(1));
  // Waits until the IM login is really at the server. Without this the leave could come before the
  // request and test another moment.
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  // The call returns -3 and still cancels the join: the next line sees the status go to idle while
  // the IM reply is held.
  EXPECT_EQ(-3, room_->leaveCurrentRoom(false));  // the guest is not installed yet
  ASSERT_TRUE(WaitUntil([&] { return room_->status() == kRovorivIdle; }));
  server_.transport().ReleaseAllHeld();
  // The IM login ends; the road must not go on to the information request or the channel.
  ASSERT_TRUE(WaitUntil([] { return standin::LiveEngines() == 0; }));
  // These empty lists mean something only after the engine is gone, since until then the released
  // login could still have continued.
  EXPECT_TRUE(server_.RequestsFor("rovoriv/info").empty());
  EXPECT_TRUE(standin::CallsNamed("joinChannel").empty());
  EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
  // A join that was left on the way reports neither "failed" nor "ended"; the single "connecting"
  // stays the only report.
  EXPECT_EQ(Texts{"connecting"}, life_.reports.Texts());
  // The guest's IM session, logged in after the leave, is logged out again.
  EXPECT_TRUE(WaitUntil([&] { return server_.ImAccounts().empty(); }));
}

// The 401 comes as the answer to an ordinary host command, not to a join. Handing it to
// onCommandAck must both end the meeting and log the account out.
TEST_F(RovorivServiceTest, AnExpiredTokenOnACommandLeavesTheMeetingAndLogsOut) {
  LogIn();
  Reports completion;
  Join(&completion);
  ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  FakeMeetingReply expired;
  expired.code = 401;
  expired.msg = "token expired";
  expired.ret_json.clear();
  server_.SetReply("rovoriv/control/host", expired);
  // The test sends the command itself and passes the reply on to the room service in the callback,
  // so no controller takes part.
  CommandChannel::GetInstance()->sendCommand<HostCommandRequest, CommandResponseBase>(
      std::make_shared<HostCommandRequest>("1000000001", std::vector<std::string>{}, 13,
                                           std::vector<uint64_t>{}),
      [this](const std::shared_ptr<HostCommandRequest>&,
             const std::shared_ptr<CommandResponseBase>& reply) { room_->onCommandAck(reply); });
  EXPECT_EQ((Texts{"connecting", "connected", "left", "disconnected 1", "ended"}), LifeAfter(5));
  ASSERT_TRUE(kicks_.reports.WaitFor(1));
  ASSERT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateIdle; }));
  const Texts kicks = kicks_.reports.Texts();
  // Searched for instead of comparing the whole list, because the same listener also records the
  // login states.
  EXPECT_NE(std::find(kicks.begin(), kicks.end(), "kicked"), kicks.end());
}

// The test never calls leaveCurrentRoom. The reports must still be the full five of an ordinary
// leave with reason 1, because the logout does the leaving.
TEST_F(RovorivServiceTest, LogoutWhileConnectedLeavesTheMeetingFirst) {
  LogIn();
  Reports completion;
  Join(&completion);
  ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  ASSERT_EQ(0, auth_->logout());
  EXPECT_EQ((Texts{"connecting", "connected", "left", "disconnected 1", "ended"}), LifeAfter(5));
  ASSERT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateIdle; }));
  EXPECT_EQ(nullptr, room_->getRoomInfo());
}

TEST_F(RovorivServiceTest, ImConnectionEventsDuringAMeeting) {
  LogIn();
  Reports completion;
  Join(&completion);
  ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  // The pushes below are addressed to this account, so the test first waits until the account
  // polls the server.
  ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  server_.PushDisconnect("fake-im-account");
  // Each index is the count minus one: the third report is at 2, the fourth at 3 and the fifth at
  // 4.
  EXPECT_EQ("lost", LifeAfter(3)[2]);
  server_.PushRelogin("fake-im-account", 200, 3);
  EXPECT_EQ("reconnected", LifeAfter(4)[3]);
  EXPECT_EQ("connected", LifeAfter(5)[4]);  // the sync after the reconnect
  server_.PushKickout("fake-im-account", 1, 2);
  const Texts reports = LifeAfter(8);
  // Five reports came before the kickout, so the three new ones start at offset 5 and make eight.
  // No "left" is among them, as nobody called a leave.
  EXPECT_EQ((Texts{"disconnected 5", "disconnected 1", "ended"}),
            Texts(reports.begin() + 5, reports.end()));
  // The IM session is over, and with it the login it served, without a leave of its own.
  ASSERT_TRUE(kicks_.reports.WaitFor(4));
  EXPECT_EQ((Texts{"state 1", "state 2", "kicked", "state 7"}), kicks_.reports.Texts());
  EXPECT_EQ(kLoginStateIdle, auth_->getLoginState());
  EXPECT_TRUE(server_.ImAccounts().empty());
  EXPECT_EQ(0, standin::LiveEngines());
  // Read again after the login is torn down: a second end of the meeting caused by the logout
  // would show up as a ninth report.
  EXPECT_EQ(8u, life_.reports.Texts().size());
}

// The reply has all the channel data but no IM keys, so the join request succeeds and the road
// fails only at the IM login. The reason is the bare 10000, where a refusal with 408 gave 10408.
TEST_F(RovorivServiceTest, AGuestWithoutImKeysIsReportedAsAFailedImLogin) {
  FakeMeetingReply reply = FakeMeetingServer::CannedReply("rovoriv/anonymousJoinInfo");
  reply.ret_json =
      R"({"rovorivId":"1000000001","lumrtcAppKey":"fake-rtc-app","avRoomCName":"channel-500",)"
      R"("avRoomCheckSum":"fake-sum","avRoomUid":42,"accountId":"fake-guest"})";
  server_.SetReply("rovoriv/anonymousJoinInfo", reply);
  Reports completion;
  // The completion tells only how the join request went. It is a success here although the meeting
  // is never entered.
  EXPECT_EQ("200 success", Join(&completion));
  EXPECT_EQ((Texts{"connecting", "failed 10000", "ended"}), LifeAfter(3));
  EXPECT_TRUE(WaitUntil([] { return standin::LiveEngines() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return room_->status() == kRovorivIdle; }));
}

TEST_F(RovorivServiceTest, AServiceDestroyedInOrOnTheWayToAMeetingIsReachedByNothing) {
  LogIn();
  Reports completion;
  Join(&completion);
  ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  // Engine events and IM events after the release find no service. The engine goes with the
  // release: its events are held until then.
  ASSERT_TRUE(standin::RunOnEventThread(
      [](auto*, auto*) { WaitUntil([] { return !standin::CallsNamed("release").empty(); }); }));
  // The event thread is still inside the wait above, so both events queue behind it and run only
  // after the release has begun.
  EXPECT_TRUE(standin::InjectUserJoined(77, "late"));
  EXPECT_TRUE(standin::InjectError(1, "late"));
  createOVConvena()->release();  // the meeting service goes with its handlers
  server_.PushDisconnect("fake-im-account");
  EXPECT_EQ((Texts{"connecting", "connected"}), life_.reports.Texts());

  // A join under way when the service goes: its reply and continuation are dropped.
  OVConvenaOptions options;
  options.appKey = "app-1";
  options.dataDirectory = data_.Child("data");
  options.customHost = server_.BaseUrl();
  ASSERT_TRUE(createOVConvena()->initialize(options));
  // room_ points to the service that was just released, so the new one is fetched here and gets
  // the listener anew.
  auto* room = static_cast<RovorivService*>(createOVConvena()->getRoomService());
  room->setLifeCycleListener(&life_);
  FakeMeetingReply held = FakeMeetingServer::CannedReply("rovoriv/anonymousJoinInfo");
  held.transport.hold = true;
  server_.SetReply("rovoriv/anonymousJoinInfo", held);
  JoinParams params;
  params.roomId = "1000000001";
  Reports late;
  EXPECT_EQ(0, room->joinRoom(params, JoinOptions(), [&](int code, const std::string&) {
    late.Add(std::to_string(code));
  }));
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  createOVConvena()->release();
  server_.transport().ReleaseAllHeld();
  // A check that something does not happen: the wait has to run out, which gives the released
  // reply time to reach a callback it must not reach.
  EXPECT_FALSE(late.WaitFor(1, 300));
  // Still the two reports of the first meeting. The second join was stopped at its first reply,
  // before it reported "connecting".
  EXPECT_EQ((Texts{"connecting", "connected"}), life_.reports.Texts());
}

// Each round joins directly after the previous "ended", without waiting for the idle status, so
// the guest's removal must not get in the way of the next guest.
TEST_F(RovorivServiceTest, AnonymousMeetingsOneAfterAnother) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    life_.reports.Clear();
    Reports completion;
    EXPECT_EQ("200 success", Join(&completion));
    ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
    EXPECT_EQ(0, room_->leaveCurrentRoom(false));
    ASSERT_EQ("ended", LifeAfter(5)[4]);
  }
}

// The create road takes its channel data from the create reply and ends in the same joinChannel
// arguments as a join.
TEST_F(RovorivServiceTest, ACreatedMeetingIsEnteredWithTheCreateRepliesChannel) {
  CreateRoomParams params;
  params.roomId = "1000000001";
  params.nickName = "Host";
  // Creating needs an account, whereas joining without one makes a guest. A null completion is
  // accepted on this refusal.
  EXPECT_EQ(-3, room_->createRoom(params, CreateRoomOptions(), nullptr));  // not logged in
  LogIn();
  Reports completion;
  ASSERT_EQ(0, room_->createRoom(params, CreateRoomOptions(), [&](int code, const std::string&) {
    completion.Add(std::to_string(code));
  }));
  ASSERT_TRUE(completion.WaitFor(1));
  EXPECT_EQ("200", completion.Texts()[0]);
  EXPECT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  EXPECT_EQ("fake-sum, channel-500, 42", standin::CallsNamed("joinChannel").at(0).args);
  ASSERT_NE(nullptr, room_->getRoomInfo());
  EXPECT_EQ("100001", room_->getRoomInfo()->getShortId());
  // One request, although createRoom was called twice: the call before the login was refused
  // without asking the server.
  EXPECT_EQ(1u, server_.RequestsFor("rovoriv/create").size());
  EXPECT_EQ(0, room_->leaveCurrentRoom(true));
  EXPECT_EQ("disconnected 2", LifeAfter(5)[3]);
}

}  // namespace
}  // namespace ovroom
