// A member reaches the member list by several roads (the member cache, a re-sync answer, the
// single-member fetch of a uid the channel reported) whose answers come in any order, some of
// them asked for before a push or a leave. Whatever the order, the list holds one entry per
// account and per uid, the listener hears "joined" once, every field ends as the server holds it,
// and an answer asked for before a member left does not bring it back. The fake server holds one
// answer while the other roads go by, so each order is certain; a seeded random meeting mixes
// them all.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "in_room_test_support.h"

namespace ovroom {
namespace {

// A member as the server keeps it.
struct Record {
  std::string account;
  uint64_t uid = 0;
  int audio = 1;
  int video = 1;
  std::string nick;  // "Nick-<account>" when empty
  int hands = 0;     // 0: no hand record; 1 raised; 2 down
  int64_t hands_time = -1;
  bool draws = false;  // may draw on the whiteboard
};

Record Rec(const std::string& account, uint64_t uid, int audio = 1, int video = 1,
           const std::string& nick = "", int hands = 0, int64_t hands_time = -1,
           bool draws = false) {
  Record record;
  record.account = account;
  record.uid = uid;
  record.audio = audio;
  record.video = video;
  record.nick = nick;
  record.hands = hands;
  record.hands_time = hands_time;
  record.draws = draws;
  return record;
}

std::string RecordJson(const Record& record) {
  Json::Value member;
  member["accountId"] = record.account;
  member["nickName"] = record.nick.empty() ? "Nick-" + record.account : record.nick;
  member["avRoomUid"] = static_cast<Json::UInt64>(record.uid);
  member["audio"] = record.audio;
  member["video"] = record.video;
  member["screenSharing"] = 0;
  member["clientType"] = 4;
  member["status"] = 1;
  member["roleType"] = 1;
  member["whiteBoardInteract"] = record.draws ? 1 : 0;
  member["memberTag"] = "";
  member["handsUps"] = Json::Value(Json::arrayValue);
  if (record.hands != 0) {
    Json::Value hand;
    hand["handsUpType"] = 1;
    hand["status"] = record.hands;
    hand["handsUpTime"] = static_cast<Json::Int64>(record.hands_time);
    member["handsUps"].append(hand);
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, member);
}

// One thing that happens to the meeting.
struct Step {
  enum Kind {
    kListed,       // the server lists `text` (a member JSON object) from now on
    kUnlisted,     // the server no longer lists account `text`
    kHoldAnswer,   // the next meeting-information answer is held until kRelease
    kHeld,         // that answer was made (the server's record as it was then) and is held
    kReSync,       // a channel rejoin asks for a member re-sync
    kJoined,       // `uid` joins the media channel
    kLeft,         // `uid` leaves the media channel
    kPush,         // the server pushes command `type`/`sub` with content `text`
    kHostMutes,    // the server records account `text` muted (audio 3) and pushes it
    kHostChanges,  // the server makes account `text` the host and pushes it
    kRelease,      // the held answer goes, then as kSettled
    kSettled,      // every answer asked for so far was handled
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
Step Listed(const Record& record) { return Listed(RecordJson(record)); }
Step Unlisted(const std::string& account) { return Step(Step::kUnlisted, 0, account); }
Step HoldAnswer() { return Step(Step::kHoldAnswer); }
Step Held() { return Step(Step::kHeld); }
Step ReSync() { return Step(Step::kReSync); }
Step Joined(uint64_t uid) { return Step(Step::kJoined, uid); }
Step Left(uint64_t uid) { return Step(Step::kLeft, uid); }
Step Push(int type, int sub, const std::string& data) {
  return Step(Step::kPush, 0, data, type, sub);
}
Step HostMutes(const std::string& account) { return Step(Step::kHostMutes, 0, account); }
Step HostChanges(const std::string& account) { return Step(Step::kHostChanges, 0, account); }
Step Release() { return Step(Step::kRelease); }
Step Settled() { return Step(Step::kSettled); }

class MemberArrivalsTest : public InRoomKitTest {
 protected:
  void Run(const Step& step) {
    switch (step.kind) {
      case Step::kListed:
        server_.AddMember(step.text);
        break;
      case Step::kUnlisted:
        server_.RemoveMember(step.text);
        break;
      case Step::kHoldAnswer:
        server_.HoldReplies("rovoriv/info", 1);
        break;
      case Step::kHeld:
        ASSERT_TRUE(server_.transport().WaitForHeld(1));
        break;
      case Step::kReSync:
        server_.PushCommand(106, 0, R"({"room_cid":"500"})");
        PushHandled();
        break;
      case Step::kJoined:
        ASSERT_TRUE(standin::InjectUserJoined(step.uid, ""));
        ++in_channel_[step.uid];
        Settle();  // its admission, or its fetch asked for
        break;
      case Step::kLeft:
        ASSERT_TRUE(standin::InjectUserLeft(step.uid, 0));
        if (--in_channel_[step.uid] == 0) in_channel_.erase(step.uid);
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
      case Step::kHostChanges:
        server_.ChangeHost(step.text);
        server_.PushCommand(103, 0, R"({"oper_user":")" + step.text + R"("})");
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
  // Enters with acc-2 (uid 43) and acc-3 (uid 46) listed by the server; acc-2 and, unless
  // `three_waits`, acc-3 are in the channel.
  void EnterWithTwoMembers(bool three_waits) {
    server_.AddMember(MemberJson("acc-2", 43, 1));
    server_.AddMember(MemberJson("acc-3", 46, 1));
    Enter();
    RemoteJoins("acc-2", 43);
    in_channel_[43] = 1;
    if (three_waits) return;
    RemoteJoins("acc-3", 46);
    in_channel_[46] = 1;
  }
  // The list holds the own member and each member the server lists whose uid is in the channel,
  // every shown field as the server has it; the host and the own member's role are the server's.
  void ExpectListedAsTheServerHasThem() {
    std::shared_ptr<RovorivInfo> record = room_->currentRecord();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(server_.HostAccountId(), record->getHostAccountId());
    ASSERT_NE(nullptr, room_->getMyMember());
    EXPECT_EQ(server_.OwnMember("fake-account")["roleType"].asInt(),
              room_->getMyMember()->getRoleType());
    std::set<std::string> expected{"fake-account"};
    for (const Json::Value& member : server_.Members()) {
      if (in_channel_.count(member["avRoomUid"].asUInt64()) == 0) continue;
      const std::string account = member["accountId"].asString();
      expected.insert(account);
      SCOPED_TRACE(account);
      std::shared_ptr<MemberInfo> listed = Member(account);
      if (!listed) {
        ADD_FAILURE() << "not listed";
        continue;
      }
      const MemberFields fields = listed->read();
      EXPECT_EQ(member["avRoomUid"].asUInt64(), fields.avRoomUid);
      EXPECT_EQ(member["nickName"].asString(), fields.nickName);
      EXPECT_EQ(member["audio"].asInt(), fields.audio);
      EXPECT_EQ(member["video"].asInt(), fields.video);
      EXPECT_EQ(member["screenSharing"].asInt() == 1, fields.screenSharing);
      EXPECT_EQ(member["whiteBoardInteract"].asInt() == 1, fields.whiteBoardInteract);
      EXPECT_EQ(member["roleType"].asInt(), fields.roleType);
      HandsUpInfo hands;
      for (const Json::Value& hand : member["handsUps"]) {
        hands.status = hand["status"].asInt() == 1 ? 1 : 2;
        hands.time = hand["handsUpTime"].asInt64();
      }
      EXPECT_EQ(hands.status, fields.handsUp.status);
      EXPECT_EQ(hands.time, fields.handsUp.time);
    }
    std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
    room_->getAllMembers(members);
    std::set<std::string> listed;
    for (const auto& member : members) listed.insert(member->getAccountId());
    EXPECT_EQ(expected, listed);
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

  std::map<uint64_t, int> in_channel_;  // how often each remote uid is in the channel
};

// The meeting starts with the own member, acc-2 (uid 43) and acc-3 (uid 46) admitted, or with
// acc-3 listed by the server and not yet in the channel (in the member cache).
struct ArrivalCase {
  const char* name;
  std::vector<Step> steps;
  int members;          // getMemberCount at the end
  const char* account;  // the member the steps are about
  int audio;            // its audio state at the end
  size_t joined;        // "joined <account>" heard during the steps
  size_t removed;       // any "removed" heard during the steps
  bool three_waits = false;
};

void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.name; }

class ArrivalOrderTest : public MemberArrivalsTest,
                         public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalOrderTest, TheMemberIsListedOnceWithItsLatestState) {
  const ArrivalCase& c = GetParam();
  EnterWithTwoMembers(c.three_waits);
  in_room_.reports.Clear();
  for (const Step& step : c.steps) {
    Run(step);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(c.members, room_->getMemberCount());
  ExpectEachAccountAndUidOnce();
  ExpectListedAsTheServerHasThem();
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
        ArrivalCase{"FetchAnswerFirst",
                    {Listed(MemberJson("acc-4", 50, 1, 2)), HoldAnswer(), Joined(50), Held(),
                     ReSync(), Release()},
                    4,
                    "acc-4",
                    2,
                    1,
                    0},
        // The host mutes acc-3, which leaves and rejoins with its uid while a re-sync answer
        // asked for before all that is held: the answer's unmuted acc-3 is not brought back.
        ArrivalCase{
            "LeaveAndRejoinWhileAnOlderAnswerIsHeld",
            {HoldAnswer(), ReSync(), Held(), HostMutes("acc-3"), Left(46), Joined(46), Release()},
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
                    1},
        // acc-2 left the meeting and acc-3, listed, took its uid; a re-sync says so before the
        // channel tells anything: acc-3's entry takes the uid, and acc-2's goes.
        ArrivalCase{"AListedAccountTakesTheUidOfAnother",
                    {Unlisted("acc-2"), Listed(MemberJson("acc-3", 43, 1)), ReSync(), Settled()},
                    2,
                    "acc-3",
                    1,
                    0,
                    1},
        // acc-4 is listed after the own join, so not cached: its channel join fetches it, and
        // the server changes it and pushes while the answer (the older record) is held. The
        // push finds acc-4 nowhere; its change is kept and the answer goes through it.
        ArrivalCase{"HostMutesAMemberWhoseFetchIsHeld",
                    {Listed(MemberJson("acc-4", 50, 1)), HoldAnswer(), Joined(50), Held(),
                     HostMutes("acc-4"), Release()},
                    4,
                    "acc-4",
                    3,
                    1,
                    0},
        ArrivalCase{"MeetingMutedWhileAFetchIsHeld",
                    {Listed(MemberJson("acc-4", 50, 1)), HoldAnswer(), Joined(50), Held(),
                     Listed(Rec("acc-2", 43, 2, 1, "", 2)), Listed(Rec("acc-3", 46, 2, 1, "", 2)),
                     Listed(Rec("acc-4", 50, 2, 1, "", 2)),
                     Push(100, 2, R"({"oper_user":"","mute_audio":2})"), Release()},
                    4,
                    "acc-4",
                    2,
                    1,
                    0},
        ArrivalCase{"VideoStoppedWhileAFetchIsHeld",
                    {Listed(MemberJson("acc-4", 50, 1)), HoldAnswer(), Joined(50), Held(),
                     Listed(Rec("acc-4", 50, 1, 3)),
                     Push(101, 0, R"({"oper_user":"acc-4","mute_video":3})"), Release()},
                    4,
                    "acc-4",
                    1,
                    1,
                    0},
        ArrivalCase{"NicknameWhileAFetchIsHeld",
                    {Listed(MemberJson("acc-4", 50, 1)), HoldAnswer(), Joined(50), Held(),
                     Listed(Rec("acc-4", 50, 1, 1, "Four")),
                     Push(104, 0, R"({"user_id":"acc-4","nick":"Four"})"), Release()},
                    4,
                    "acc-4",
                    1,
                    1,
                    0},
        ArrivalCase{
            "HandRaisedWhileAFetchIsHeld",
            {Listed(MemberJson("acc-4", 50, 1)), HoldAnswer(), Joined(50), Held(),
             Listed(Rec("acc-4", 50, 1, 1, "", 1, 77)),
             Push(111, 1, R"({"oper_user":"acc-4","hands_up":{"handsUpTime":77}})"), Release()},
            4,
            "acc-4",
            1,
            1,
            0},
        ArrivalCase{"DrawingAllowedWhileAFetchIsHeld",
                    {Listed(MemberJson("acc-4", 50, 1)), HoldAnswer(), Joined(50), Held(),
                     Listed(Rec("acc-4", 50, 1, 1, "", 0, -1, true)),
                     Push(62, 0, R"({"sharedAvRoomUid":50})"), Release()},
                    4,
                    "acc-4",
                    1,
                    1,
                    0},
        // A known member's media reconnects: its channel join fetches it again, and the host
        // mutes it while that answer is held.
        ArrivalCase{"HostMutesAMemberWhoseMediaReconnects",
                    {Left(46), HoldAnswer(), Joined(46), Held(), HostMutes("acc-3"), Release()},
                    3,
                    "acc-3",
                    3,
                    1,
                    1},
        // acc-3 waits in the member cache from the join's answer. The server removes it from the
        // meeting and gives its uid to acc-9; a re-sync answer says so before acc-9's media comes,
        // whose join fetches acc-9.
        ArrivalCase{"ACachedMembersUidGoesToAnotherAccount",
                    {Unlisted("acc-3"), Listed(MemberJson("acc-9", 46, 1)), ReSync(), Settled(),
                     Joined(46), Settled()},
                    3,
                    "acc-9",
                    1,
                    1,
                    0,
                    true},
        // The same with the re-sync answer held until acc-9's media came: acc-3 is admitted
        // from the cache first, and the answer gives the uid to acc-9.
        ArrivalCase{"ACachedMembersUidGoesToAnotherAccountWhileTheAnswerIsHeld",
                    {Unlisted("acc-3"), Listed(MemberJson("acc-9", 46, 1)), HoldAnswer(), ReSync(),
                     Joined(46), Release()},
                    3,
                    "acc-9",
                    1,
                    1,
                    1,
                    true},
        // acc-3 leaves the meeting and comes back with the same uid, muted and renamed, before
        // its media comes: it is admitted with the record the later answer gave.
        ArrivalCase{"ACachedMemberComesBackWithANewState",
                    {Listed(Rec("acc-3", 46, 2, 1, "Back")), ReSync(), Settled(), Joined(46)},
                    3,
                    "acc-3",
                    2,
                    1,
                    0,
                    true},
        ArrivalCase{
            "ACachedMemberComesBackWithANewStateWhileTheAnswerIsHeld",
            {Listed(Rec("acc-3", 46, 2, 1, "Back")), HoldAnswer(), ReSync(), Joined(46), Release()},
            3,
            "acc-3",
            2,
            1,
            0,
            true},
        // The host mutes the whole meeting while a re-sync answer made before is held and acc-3
        // waits in the cache: the cached record takes the mute, and the answer does not undo it.
        ArrivalCase{"MeetingMutedWhileACachedMembersAnswerIsHeld",
                    {HoldAnswer(), ReSync(), Held(), Listed(Rec("acc-2", 43, 2, 1, "", 2)),
                     Listed(Rec("acc-3", 46, 2, 1, "", 2)),
                     Push(100, 2, R"({"oper_user":"","mute_audio":2})"), Release(), Joined(46)},
                    3,
                    "acc-3",
                    2,
                    1,
                    0,
                    true},
        // acc-3 waits in the member cache and leaves the meeting; a re-sync answer no longer
        // lists it, and only then does the server give its uid to acc-9: acc-9's media is
        // acc-9's, not the cached acc-3's.
        ArrivalCase{"ACachedMemberLeftAsAReSyncSaysAndItsUidGoesToAnotherAccount",
                    {Unlisted("acc-3"), ReSync(), Settled(), Listed(Rec("acc-9", 46, 2, 1, "Nine")),
                     Joined(46), Settled()},
                    3,
                    "acc-9",
                    2,
                    1,
                    0,
                    true},
        // acc-5 is listed after the own join and named by a re-sync before its media comes, so it
        // waits nowhere; it leaves the meeting without media and its uid goes to acc-9.
        ArrivalCase{"AMemberReSyncedBeforeItsMediaLeavesAndItsUidGoesToAnotherAccount",
                    {Listed(MemberJson("acc-5", 60, 1)), ReSync(), Settled(), Unlisted("acc-5"),
                     Listed(Rec("acc-9", 60, 2, 1, "Nine")), Joined(60), Settled()},
                    4,
                    "acc-9",
                    2,
                    1,
                    0},
        // acc-4's fetch is held and a re-sync asked behind it; the host lets acc-7 (uid 77, never
        // listed by the kit) draw, acc-7 leaves and acc-8 gets uid 77 before the re-sync is
        // answered: acc-8 may not draw.
        ArrivalCase{"DrawingAllowedForAUidThatGoesToAnotherAccountBeforeTheAnswers",
                    {Listed(MemberJson("acc-4", 50, 1)), HoldAnswer(), Joined(50), Held(), ReSync(),
                     Listed(Rec("acc-7", 77, 1, 1, "", 0, -1, true)),
                     Push(62, 0, R"({"sharedAvRoomUid":77})"), Unlisted("acc-7"),
                     Listed(Rec("acc-8", 77)), Release(), Joined(77), Settled()},
                    5,
                    "acc-8",
                    1,
                    1,
                    0},
        // The same for acc-3 (uid 46), waiting in the cache when the host lets it draw: its media
        // comes after its uid went to acc-9 and admits the cached acc-3 first; the re-sync asked
        // before the push and answered after names acc-9, which may not draw.
        ArrivalCase{"DrawingAllowedForACachedMemberWhoseUidGoesToAnotherAccount",
                    {Listed(MemberJson("acc-4", 50, 1)), HoldAnswer(), Joined(50), Held(), ReSync(),
                     Listed(Rec("acc-3", 46, 1, 1, "", 0, -1, true)),
                     Push(62, 0, R"({"sharedAvRoomUid":46})"), Unlisted("acc-3"),
                     Listed(Rec("acc-9", 46)), Joined(46), Release()},
                    4,
                    "acc-9",
                    1,
                    1,
                    1,
                    true},
        // The host role passes to acc-3 while it waits in the cache: it is admitted as the host,
        // and the own member is left with a member's role.
        ArrivalCase{"HostPassesToACachedMember",
                    {HostChanges("acc-3"), Joined(46), Settled()},
                    3,
                    "acc-3",
                    1,
                    1,
                    0,
                    true},
        // The same while acc-4's fetch answer, made before the change, is held.
        ArrivalCase{"HostPassesToAMemberWhoseFetchIsHeld",
                    {Listed(MemberJson("acc-4", 50, 1)), HoldAnswer(), Joined(50), Held(),
                     HostChanges("acc-4"), Release()},
                    4,
                    "acc-4",
                    1,
                    1,
                    0}),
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
  for (const Step& step : {HoldAnswer(), ReSync(), Held(), Push(c.type, c.sub, c.data)}) {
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

// The host mutes the whole meeting while the own join's meeting information is held: the push
// comes before "connected" and is dropped, and the join's answer fills the member cache with the
// older records. The re-sync after the channel join, asked after the push, holds the mute; it
// reaches acc-3, which waits in the cache, and acc-3 is admitted muted.
TEST_F(MemberArrivalsTest, AMeetingMutedBeforeConnectedHoldsForMembersStillCached) {
  server_.PatchMeeting(R"({"hostAccountId":"acc-2"})");
  server_.AddMember(MemberJson("acc-2", 43, 2));
  server_.AddMember(MemberJson("acc-3", 46, 1));
  LogIn();
  server_.HoldReplies("rovoriv/info", 1);
  Reports completion;
  Join(&completion);
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  server_.AddMember(RecordJson(Rec("acc-3", 46, 2, 1, "", 2)));
  server_.SetMemberMedia("fake-account", "audio", 2);
  server_.PushCommand(100, 2, R"({"oper_user":"","mute_audio":2})");
  PushHandled();
  server_.transport().ReleaseHeld(1);
  ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor("rovoriv/info").size() == 2; }));
  SettleCommands();
  Settle();
  RemoteJoins("acc-2", 43);
  RemoteJoins("acc-3", 46);
  in_channel_ = {{43, 1}, {46, 1}};
  EXPECT_EQ(2, Member("acc-3")->getAudioStatus());
  EXPECT_EQ(2, room_->getMyMember()->getAudioStatus());
  ExpectListedAsTheServerHasThem();
}

// The IM connection comes back and its re-sync's answer is held; the host mutes acc-3 meanwhile
// and the push, coming before "connected", is dropped. Once connected, the kit asks again, and
// that answer holds the mute.
TEST_F(MemberArrivalsTest, APushDroppedWhileReconnectingIsTakenFromTheNextReSync) {
  EnterWithTwoMembers(false);
  ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  server_.PushDisconnect("fake-im-account");
  ASSERT_EQ("lost", LifeAfter(3)[2]);
  server_.HoldReplies("rovoriv/info", 1);
  server_.PushRelogin("fake-im-account", 200, 3);
  ASSERT_EQ("reconnected", LifeAfter(4)[3]);
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  server_.SetMemberMedia("acc-3", "audio", 3);
  server_.PushCommand(100, 0, R"({"oper_user":"acc-3","mute_audio":3})");
  PushHandled();
  EXPECT_EQ(1, Member("acc-3")->getAudioStatus());  // dropped
  server_.transport().ReleaseHeld(1);
  ASSERT_EQ("connected", LifeAfter(5)[4]);
  Settle();  // the re-sync asked on "connected"
  SettleCommands();
  Settle();
  EXPECT_EQ(3, Member("acc-3")->getAudioStatus());
  ExpectListedAsTheServerHasThem();
}

// A meeting with many members in which everything happens in a random order: members listed
// later, channel joins and leaves, members leaving the meeting with and without media, uids given
// to other accounts, host changes, pushes for one member (by account or by uid) and for the whole
// meeting, re-syncs, and one answer at a time held while the rest goes by. At the end every
// member the server lists and the channel has is listed once, every shown field, the host and the
// roles as the server has them.
class RandomMeetingTest : public MemberArrivalsTest, public ::testing::WithParamInterface<int> {
 protected:
  static constexpr int kAccounts = 40;
  static constexpr int kSteps = 400;

  std::string AccountOf(int index) { return "acc-" + std::to_string(100 + index); }
  void Serve(const Record& record) {
    records_[record.account] = record;
    server_.AddMember(RecordJson(record));
  }
  bool IsListed(const std::string& account) { return records_.count(account) != 0; }
  bool InChannel(uint64_t uid) { return in_channel_.count(uid) != 0; }
  bool IsHost(const std::string& account) { return server_.HostAccountId() == account; }
  // A listed member has the uid, or somebody uses it in the channel.
  bool UidTaken(uint64_t uid) {
    if (InChannel(uid)) return true;
    for (const auto& account_record : records_)
      if (account_record.second.uid == uid) return true;
    return false;
  }
  // A uid nobody has: the account's own when free.
  uint64_t FreeUid(int index) {
    uint64_t uid = static_cast<uint64_t>(100 + index);
    while (UidTaken(uid)) uid = next_uid_++;
    return uid;
  }
  // The server removes the member from the meeting; its media, when in the channel, leaves.
  // Its uid may go to an account listed later; for one the kit may hold in its member cache,
  // only after a re-sync answered since has told the kit (nothing else could tell it).
  void LeavesTheMeeting(const std::string& account) {
    const uint64_t uid = records_[account].uid;
    records_.erase(account);
    server_.RemoveMember(account);
    if (InChannel(uid)) Run(Left(uid));
    (maybe_cached_.erase(account) != 0 ? untold_uids_ : freed_uids_).push_back(uid);
  }
  std::string ListedAccountOf(uint64_t uid) {
    std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
    room_->getAllMembers(members);
    for (const auto& member : members)
      if (AsMemberInfo(member)->getAvRoomUid() == uid) return member->getAccountId();
    return "nobody";
  }
  void JoinsTheChannel(uint64_t uid) {
    Run(Joined(uid));
    for (const auto& account_record : records_)
      if (account_record.second.uid == uid) maybe_cached_.erase(account_record.first);
  }
  // A re-sync is asked; once its answer is in (every answer is, after kRelease or kSettled), the
  // uids of the cached members that left before can go to other accounts.
  void ReSyncs() {
    Run(ReSync());
    told_uids_.insert(told_uids_.end(), untold_uids_.begin(), untold_uids_.end());
    untold_uids_.clear();
  }
  void AnswersIn(const Step& step) {
    Run(step);
    freed_uids_.insert(freed_uids_.end(), told_uids_.begin(), told_uids_.end());
    told_uids_.clear();
  }
  // The uid of a newly listed account: often one another account had.
  uint64_t NewcomersUid(std::mt19937* random, int index) {
    if (!freed_uids_.empty() && (*random)() % 2 == 0) {
      const size_t at = (*random)() % freed_uids_.size();
      const uint64_t uid = freed_uids_[at];
      freed_uids_.erase(freed_uids_.begin() + static_cast<std::ptrdiff_t>(at));
      if (!UidTaken(uid)) return uid;
    }
    return FreeUid(index);
  }
  // The server changes one member and pushes the change.
  void ChangeAndPush(std::mt19937* random, Record record) {
    const std::string& account = record.account;
    const unsigned kind = (*random)() % 5;
    switch (kind) {
      case 0:
      case 1: {
        const bool audio = kind == 0;
        int& state = audio ? record.audio : record.video;
        state = state == 1 ? 3 : 1;
        Serve(record);
        Run(Push(audio ? 100 : 101, 0,
                 R"({"oper_user":")" + account +
                     (audio ? R"(","mute_audio":)" : R"(","mute_video":)") + std::to_string(state) +
                     "}"));
        break;
      }
      case 2:
        record.nick = "Nick-" + std::to_string((*random)() % 1000);
        Serve(record);
        Run(Push(104, 0, R"({"user_id":")" + account + R"(","nick":")" + record.nick + "\"}"));
        break;
      case 3:
        record.hands = record.hands == 1 ? 2 : 1;
        record.hands_time = static_cast<int64_t>((*random)() % 100000);
        Serve(record);
        Run(Push(111, record.hands,
                 R"({"oper_user":")" + account + R"(","hands_up":{"handsUpTime":)" +
                     std::to_string(record.hands_time) + "}}"));
        break;
      default:
        AllowOrForbidDrawing(record);
        break;
    }
  }
  // The host lets the member draw, or no longer: a push naming its uid.
  void AllowOrForbidDrawing(Record record) {
    record.draws = !record.draws;
    Serve(record);
    Run(Push(record.draws ? 62 : 63, 0,
             R"({"sharedAvRoomUid":)" + std::to_string(record.uid) + "}"));
  }
  // The host mutes everybody else, or lets them speak, which puts their hands down.
  void MeetingMutes(std::mt19937* random) {
    const bool mute = (*random)() % 2 == 0;
    for (auto& account_record : records_) {
      Record record = account_record.second;
      if (IsHost(record.account)) continue;
      record.audio = mute ? 2 : 1;
      if (!mute) {
        record.hands = 2;
        record.hands_time = -1;
      }
      Serve(record);
    }
    Run(Push(100, mute ? 1 : 3,
             std::string(R"({"oper_user":"","mute_audio":)") + (mute ? "2" : "1") + "}"));
  }

  std::map<std::string, Record> records_;  // the server's, by account
  std::vector<uint64_t> freed_uids_;       // of members that left the meeting
  // Accounts the join's answer listed whose media has not come yet, so the kit's cache may hold
  // them, and the uids of those that left, before and after a re-sync was asked.
  std::set<std::string> maybe_cached_;
  std::vector<uint64_t> untold_uids_;
  std::vector<uint64_t> told_uids_;
  std::vector<uint64_t> joins_after_answers_;  // uids whose media comes after the held answers
  uint64_t next_uid_ = 1000;
};

TEST_P(RandomMeetingTest, EveryShownFieldEndsAsTheServerHasIt) {
  const int seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  for (int i = 0; i < kAccounts; i += 2) {
    Serve(Rec(AccountOf(i), static_cast<uint64_t>(100 + i)));
    maybe_cached_.insert(AccountOf(i));
  }
  Enter();
  bool held = false;
  std::string held_member;  // the member whose fetch is held
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int pick = static_cast<int>(random() % 100);
    const int index = static_cast<int>(random() % kAccounts);
    const std::string account = AccountOf(index);
    const bool is_listed = IsListed(account);
    // The host's media stays: the kit clears a host whose media leaves, the server does not.
    const bool may_leave = is_listed && !IsHost(account);
    if (pick < 5 && !is_listed) {
      Serve(Rec(account, NewcomersUid(&random, index)));
    } else if (pick < 30 && is_listed) {
      const uint64_t uid = records_[account].uid;
      if (!InChannel(uid))
        JoinsTheChannel(uid);
      else if (may_leave)
        Run(Left(uid));
    } else if (pick < 60 && is_listed) {
      // Often about the member whose fetch is held.
      const bool about_held = IsListed(held_member) && random() % 2 == 0;
      ChangeAndPush(&random, records_[about_held ? held_member : account]);
    } else if (pick < 63 && may_leave) {
      LeavesTheMeeting(account);
    } else if (pick < 66 && may_leave && maybe_cached_.count(account) == 0) {
      // The server gives the uid to another account, listed from now on, whose media may come
      // at once.
      const std::string taker = AccountOf(static_cast<int>(random() % kAccounts));
      if (!IsListed(taker)) {
        const uint64_t uid = records_[account].uid;
        // Often just after a change pushed by that uid.
        if (random() % 2 == 0) AllowOrForbidDrawing(records_[account]);
        LeavesTheMeeting(account);
        Serve(Rec(taker, uid));
        if (random() % 2 == 0)
          JoinsTheChannel(uid);
        else if (held)
          joins_after_answers_.push_back(uid);  // once the held answers are in
      }
    } else if (pick < 68 && is_listed) {
      Run(HostChanges(account));
    } else if (pick < 73) {
      MeetingMutes(&random);
    } else if (pick < 80) {
      ReSyncs();
    } else if (pick < 90 && !held) {
      // The next answer is held, the later ones wait behind it: the fetch of a member coming
      // into the channel, or a re-sync's when that member was cached.
      Run(HoldAnswer());
      std::vector<std::string> outside;
      for (const auto& account_record : records_) {
        if (!InChannel(account_record.second.uid)) outside.push_back(account_record.first);
      }
      uint64_t comers_uid = 0;
      if (!outside.empty()) {
        const std::string comer = outside[random() % outside.size()];
        comers_uid = records_[comer].uid;
        JoinsTheChannel(comers_uid);
        if (!Member(comer)) held_member = comer;
      }
      if (held_member.empty()) ReSyncs();
      // Nothing asked: the channel join admitted a cached record at once.
      ASSERT_TRUE(server_.transport().WaitForHeld(1))
          << "uid " << comers_uid << " admitted as " << ListedAccountOf(comers_uid);
      held = true;
    } else if (pick >= 90 && held) {
      AnswersIn(Release());
      held = false;
      held_member.clear();
      for (uint64_t uid : std::exchange(joins_after_answers_, {})) {
        if (!InChannel(uid) && UidTaken(uid)) JoinsTheChannel(uid);
      }
    }
    if (HasFatalFailure()) return;
    ExpectEachAccountAndUidOnce();
  }
  Run(held ? Release() : Settled());
  ExpectEachAccountAndUidOnce();
  ExpectListedAsTheServerHasThem();
}

// Besides 1 and 3, seeds whose meetings once caught a host change lost on its way to a member
// not listed yet, and a cached record admitted for the next account on its uid.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomMeetingTest, ::testing::Values(1, 2, 3, 14, 18, 79),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace ovroom
