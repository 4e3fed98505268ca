// A member reaches the member list by several roads (the member cache, a re-sync answer, the
// single-member fetch of a uid the channel reported) whose answers come in any order, some of
// them asked for before a push or a leave. Whatever the order, the list holds one entry per
// account and per uid, the listener hears "joined" once, the pushed state stays, and an answer
// asked for before a member left does not bring it back. The fake server holds one answer while
// the other roads go by, so each order is certain.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "in_room_test_support.h"

namespace ovroom {
namespace {

// One thing that happens to the meeting.
struct Step {
  enum Kind {
    kListed,      // the server lists `text` (a member JSON object) from now on
    kHoldAnswer,  // the next meeting-information answer is held until kRelease
    kReSync,      // a channel rejoin asks for a member re-sync
    kJoined,      // `uid` joins the media channel
    kLeft,        // `uid` leaves the media channel
    kPush,        // the server pushes command `type`/`sub` with content `text`
    kHostMutes,   // the server records account `text` muted (audio 3) and pushes it
    kRelease,     // the held answer goes, then as kSettled
    kSettled,     // every answer asked for so far was handled
  };
  explicit Step(Kind kind, uint64_t uid = 0, std::string text = "", int type = 0, int sub = 0)
      : kind(kind), uid(uid), text(std::move(text)), type(type), sub(sub) {}
  Kind kind;
  uint64_t uid;
  std::string text;
  int type;
  int sub;
};

Step Listed(const std::string& member_json) { return Step(Step::kListed, 0, member_json); }
Step HoldAnswer() { return Step(Step::kHoldAnswer); }
Step ReSync() { return Step(Step::kReSync); }
Step Joined(uint64_t uid) { return Step(Step::kJoined, uid); }
Step Left(uint64_t uid) { return Step(Step::kLeft, uid); }
Step Push(int type, int sub, const std::string& data) {
  return Step(Step::kPush, 0, data, type, sub);
}
Step HostMutes(const std::string& account) { return Step(Step::kHostMutes, 0, account); }
Step Release() { return Step(Step::kRelease); }
Step Settled() { return Step(Step::kSettled); }

class MemberArrivalsTest : public InRoomKitTest {
 protected:
  void Run(const Step& step) {
    switch (step.kind) {
      case Step::kListed:
        server_.AddMember(step.text);
        break;
      case Step::kHoldAnswer:
        server_.HoldReplies("rovoriv/info", 1);
        break;
      case Step::kReSync:
        server_.PushCommand(106, 0, R"({"room_cid":"500"})");
        PushHandled();
        break;
      case Step::kJoined:
        ASSERT_TRUE(standin::InjectUserJoined(step.uid, ""));
        Settle();  // its admission, or its fetch asked for
        break;
      case Step::kLeft:
        ASSERT_TRUE(standin::InjectUserLeft(step.uid, 0));
        Settle();
        break;
      case Step::kPush:
        server_.PushCommand(step.type, step.sub, step.text);
        PushHandled();
        break;
      case Step::kHostMutes:
        server_.SetMemberMedia(step.text, "audio", 3);
        server_.PushCommand(100, 0, R"({"oper_user":")" + step.text + R"(","mute_audio":3})");
        PushHandled();
        break;
      case Step::kRelease:
        ASSERT_TRUE(server_.transport().WaitForHeld(1));
        server_.transport().ReleaseHeld(1);
        [[fallthrough]];
      case Step::kSettled:
        SettleCommands();  // every answer asked for before reached thread 3
        Settle();
        break;
    }
  }
  // Waits until the commands pushed so far were handled on thread 3: the IM client hands a
  // poll's items to thread 5 before it polls again, and thread 5 posts each to thread 3.
  void PushHandled() {
    ASSERT_TRUE(server_.WaitUntilPushesTaken("fake-im-account"));
    SettleThread(obase::kThreadCommandChannel);
    Settle();
  }
  size_t Heard(const std::string& text) {
    const Texts reports = in_room_.reports.Texts();
    return static_cast<size_t>(std::count(reports.begin(), reports.end(), text));
  }
  size_t HeardStartingWith(const std::string& prefix) {
    size_t count = 0;
    for (const std::string& text : in_room_.reports.Texts()) count += text.rfind(prefix, 0) == 0;
    return count;
  }
  // No two entries of one account or one uid.
  void ExpectEachAccountAndUidOnce() {
    std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
    room_->getAllMembers(members);
    std::vector<std::string> accounts;
    std::vector<uint64_t> uids;
    for (const auto& member : members) {
      accounts.push_back(member->getAccountId());
      uids.push_back(AsMemberInfo(member)->getAvRoomUid());
    }
    std::sort(accounts.begin(), accounts.end());
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(accounts.end(), std::adjacent_find(accounts.begin(), accounts.end()))
        << ::testing::PrintToString(accounts);
    EXPECT_EQ(uids.end(), std::adjacent_find(uids.begin(), uids.end()))
        << ::testing::PrintToString(uids);
  }
};

// The meeting starts with the own member, acc-2 (uid 43) and acc-3 (uid 46) admitted.
struct ArrivalCase {
  const char* name;
  std::vector<Step> steps;
  int members;          // getMemberCount at the end
  const char* account;  // the member the steps are about
  int audio;            // its audio state at the end
  size_t joined;        // "joined <account>" heard during the steps
  size_t removed;       // any "removed" heard during the steps
};

void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.name; }

class ArrivalOrderTest : public MemberArrivalsTest,
                         public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalOrderTest, TheMemberIsListedOnceWithItsLatestState) {
  const ArrivalCase& c = GetParam();
  EnterWithTwoMembers();
  in_room_.reports.Clear();
  for (const Step& step : c.steps) {
    Run(step);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(c.members, room_->getMemberCount());
  ExpectEachAccountAndUidOnce();
  ASSERT_NE(nullptr, Member(c.account));
  EXPECT_EQ(c.audio, Member(c.account)->getAudioStatus());
  EXPECT_EQ(c.joined, Heard(std::string("joined ") + c.account))
      << ::testing::PrintToString(in_room_.reports.Texts());
  EXPECT_EQ(c.removed, HeardStartingWith("removed "));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ArrivalOrderTest,
    ::testing::Values(
        // The re-sync after a join and the fetches of new members go out back to back: the
        // fetch waits behind the re-sync's answer, which lists the member too.
        ArrivalCase{
            "ReSyncAnswerFirst",
            {Listed(MemberJson("acc-4", 50, 1, 2)), HoldAnswer(), ReSync(), Joined(50), Release()},
            4,
            "acc-4",
            2,
            1,
            0},
        ArrivalCase{
            "FetchAnswerFirst",
            {Listed(MemberJson("acc-4", 50, 1, 2)), HoldAnswer(), Joined(50), ReSync(), Release()},
            4,
            "acc-4",
            2,
            1,
            0},
        // The host mutes acc-3, which leaves and rejoins with its uid while a re-sync answer
        // asked for before all that is held: the answer's unmuted acc-3 is not brought back.
        ArrivalCase{"LeaveAndRejoinWhileAnOlderAnswerIsHeld",
                    {HoldAnswer(), ReSync(), HostMutes("acc-3"), Left(46), Joined(46), Release()},
                    3,
                    "acc-3",
                    3,
                    1,
                    1},
        // The channel reports the uid's next session before the end of its last one: the
        // member stays listed, once, until the uid has left as often as it joined.
        ArrivalCase{
            "RejoinReportedBeforeTheLeave", {Joined(46), Settled(), Left(46)}, 3, "acc-3", 1, 0, 0},
        // acc-3 comes back with another uid before the channel reports its last one gone: its
        // entry takes the new uid.
        ArrivalCase{"AnAccountComesBackWithAnotherUid",
                    {Listed(MemberJson("acc-3", 47, 1, 2)), Joined(47), Settled(), Left(46)},
                    3,
                    "acc-3",
                    2,
                    0,
                    0},
        // The server gave acc-3's uid to acc-5 before the channel reported acc-3 gone: acc-3's
        // entry goes and acc-5's takes the uid.
        ArrivalCase{"AUidGoesToAnotherAccount",
                    {Listed(MemberJson("acc-3", 47, 1)), Listed(MemberJson("acc-5", 46, 1, 2)),
                     Joined(46), Settled()},
                    3,
                    "acc-5",
                    2,
                    1,
                    1}),
    [](const ::testing::TestParamInfo<ArrivalCase>& info) { return info.param.name; });

// A push about acc-3 (uid 46) while the server lists it and the channel has not reported it yet.
struct CachedPushCase {
  const char* name;
  int type;
  int sub;
  const char* data;
  std::function<void(const MemberFields&)> admitted;  // the admitted member's record
};

void PrintTo(const CachedPushCase& c, std::ostream* os) { *os << c.name; }

class CachedMemberPushTest : public MemberArrivalsTest,
                             public ::testing::WithParamInterface<CachedPushCase> {};

// The push reaches the cached record and marks it: acc-3 is admitted with the pushed state, and
// a re-sync answer asked for before the push and handled after the admission does not undo it.
TEST_P(CachedMemberPushTest, TheMemberIsAdmittedWithThePushedState) {
  const CachedPushCase& c = GetParam();
  server_.AddMember(MemberJson("acc-3", 46, 1));
  Enter();
  for (const Step& step : {HoldAnswer(), ReSync(), Push(c.type, c.sub, c.data)}) {
    Run(step);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(1, room_->getMemberCount());  // still waiting for the channel
  in_room_.reports.Clear();
  RemoteJoins("acc-3", 46);
  c.admitted(Member("acc-3")->read());
  Run(Release());
  EXPECT_EQ((Texts{"joined acc-3"}), in_room_.reports.Texts());
  c.admitted(Member("acc-3")->read());
  EXPECT_EQ(2, room_->getMemberCount());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CachedMemberPushTest,
    ::testing::Values(
        CachedPushCase{"HostMutesTheMember", 100, 0, R"({"oper_user":"acc-3","mute_audio":3})",
                       [](const MemberFields& member) { EXPECT_EQ(3, member.audio); }},
        CachedPushCase{"HostStopsTheMembersVideo", 101, 0,
                       R"({"oper_user":"acc-3","mute_video":3})",
                       [](const MemberFields& member) { EXPECT_EQ(3, member.video); }},
        // The own member is the host here, and keeps its audio.
        CachedPushCase{"HostMutesTheMeeting", 100, 2, R"({"oper_user":"","mute_audio":2})",
                       [](const MemberFields& member) {
                         EXPECT_EQ(2, member.audio);
                         EXPECT_EQ(2, member.handsUp.status);
                       }},
        CachedPushCase{"HostLowersTheMembersHand", 100, 4,
                       R"({"oper_user":"acc-3","mute_audio":2})",
                       [](const MemberFields& member) {
                         EXPECT_EQ(2, member.audio);
                         EXPECT_EQ(3, member.handsUp.status);
                       }},
        CachedPushCase{"Nickname", 104, 0, R"({"user_id":"acc-3","nick":"Three"})",
                       [](const MemberFields& member) { EXPECT_EQ("Three", member.nickName); }},
        CachedPushCase{"HandRaised", 111, 1,
                       R"({"oper_user":"acc-3","hands_up":{"handsUpTime":77}})",
                       [](const MemberFields& member) {
                         EXPECT_EQ(1, member.handsUp.status);
                         EXPECT_EQ(77, member.handsUp.time);
                       }},
        // A command for one member that names nobody changes no cached member either.
        CachedPushCase{"HandRaisedByNobody", 111, 1, R"({"hands_up":{"handsUpTime":77}})",
                       [](const MemberFields& member) {
                         EXPECT_NE(1, member.handsUp.status);
                         EXPECT_NE(77, member.handsUp.time);
                       }},
        CachedPushCase{"ScreenShareStarted", 105, 0,
                       R"({"oper_user":"acc-3","user_id":"acc-3","screen_sharing":1})",
                       [](const MemberFields& member) { EXPECT_TRUE(member.screenSharing); }},
        CachedPushCase{"DrawingAllowed", 62, 0, R"({"sharedAvRoomUid":46})",
                       [](const MemberFields& member) { EXPECT_TRUE(member.whiteBoardInteract); }}),
    [](const ::testing::TestParamInfo<CachedPushCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ovroom
