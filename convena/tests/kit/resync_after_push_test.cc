// A member re-sync whose answer the server made before it pushed a change, and which reaches the
// kit after that push: the answer must not undo the change (no report of the older value, no
// engine call with it), while every field that no push changed still comes from it. The fake
// server holds the answer while the push goes by, so the order is certain.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "in_room_test_support.h"

namespace ovroom {
namespace {

// An engine operation and the arguments every call of it must have had.
struct EngineState {
  const char* operation;
  const char* args;
};

class ReSyncAfterPushTest : public InRoomKitTest {
 protected:
  // A plain member's meeting (acc-2 is the host) with acc-2 and acc-3 in the channel.
  void EnterAsMember() {
    server_.PatchMeeting(R"({"hostAccountId":"acc-2"})");
    EnterWithTwoMembers();
  }
  // A rejoin of this channel asks for a re-sync; the server makes its answer and holds it.
  void ReSyncWithTheAnswerHeld() {
    server_.HoldReplies("rovoriv/info", 1);
    ReSync();
    ASSERT_TRUE(server_.transport().WaitForHeld(1));
  }
  void ReSync() { server_.PushCommand(106, 0, R"({"room_cid":"500"})"); }
  // A re-sync, waited for until its answer was handled on thread 3.
  void ReSyncAndWait() {
    const size_t asked = server_.RequestsFor("rovoriv/info").size();
    ReSync();
    ASSERT_TRUE(WaitUntil([&] { return server_.RequestsFor("rovoriv/info").size() == asked + 1; }));
    SettleCommands();
    Settle();
  }
  // Waits until the replies sent for (the held one included) were handled on thread 3.
  void ReleaseTheAnswer() {
    server_.transport().ReleaseHeld(1);
    SettleCommands();
    Settle();
  }
  // Pushes a command and waits until the listener heard its `count` reports.
  void PushAndWait(int type, int sub_type, const std::string& data, size_t count) {
    in_room_.reports.Clear();
    standin::ClearCalls();
    server_.PushCommand(type, sub_type, data);
    ASSERT_TRUE(in_room_.reports.WaitFor(count))
        << ::testing::PrintToString(in_room_.reports.Texts());
  }
  void ExpectEngine(const EngineState& state) {
    const std::vector<standin::Call> calls = standin::CallsNamed(state.operation);
    EXPECT_FALSE(calls.empty()) << state.operation;
    for (const standin::Call& call : calls) EXPECT_EQ(state.args, call.args) << state.operation;
  }
};

// One pushed change that reaches the kit between a re-sync's answer and its handling.
struct RaceCase {
  const char* name;
  int type;
  int sub_type;
  const char* data;
  Texts pushed;                               // what the push tells
  EngineState engine;                         // what every engine call since the push did
  std::function<void(RovorivService*)> kept;  // the pushed state, after the older answer
  Texts undone;  // what an answer asked for after the push tells: the server's own record
};

TEST_F(ReSyncAfterPushTest, AnOlderAnswerNeverUndoesAPushedChange) {
  const std::vector<RaceCase> cases = {
      {"the server's answer to the own mute",
       100,
       0,
       R"({"oper_user":"fake-account","mute_audio":2})",
       {"audio fake-account 2"},
       {"muteLocalAudioStream", "1"},
       [](RovorivService* room) { EXPECT_EQ(2, room->getMyMember()->getAudioStatus()); },
       {"audio fake-account 1"}},
      {"the own video off",
       101,
       0,
       R"({"oper_user":"fake-account","mute_video":2})",
       {"video fake-account 2"},
       {"enableLocalVideo", "0"},
       [](RovorivService* room) { EXPECT_EQ(2, room->getMyMember()->getVideoStatus()); },
       {"video fake-account 1"}},
      {"the host mutes the own member",
       100,
       0,
       R"({"oper_user":"fake-account","mute_audio":3})",
       {"audio fake-account 3"},
       {"muteLocalAudioStream", "1"},
       [](RovorivService* room) { EXPECT_EQ(3, room->getMyMember()->getAudioStatus()); },
       {"audio fake-account 1"}},
      {"the host mutes another member",
       100,
       0,
       R"({"oper_user":"acc-3","mute_audio":3})",
       {"audio acc-3 3"},
       {"muteLocalAudioStream", "0"},
       [](RovorivService* room) { EXPECT_EQ(3, MemberOf(room, "acc-3")->getAudioStatus()); },
       {"audio acc-3 1"}},
      {"the host mutes the meeting",
       100,
       1,
       R"({"oper_user":"","mute_audio":3})",
       {"all audio 1", "speaker /", "self audio 0", "audio fake-account 3", "audio acc-3 3"},
       {"muteLocalAudioStream", "1"},
       [](RovorivService* room) {
         EXPECT_TRUE(room->getRoomInfo()->isAudioAllMute());
         EXPECT_FALSE(room->allowSelfAudioOn());
         EXPECT_EQ(3, room->getMyMember()->getAudioStatus());
         EXPECT_EQ(3, MemberOf(room, "acc-3")->getAudioStatus());
       },
       {"all audio 0", "self audio 1", "audio fake-account 1", "audio acc-3 1"}},
      {"the meeting locked",
       107,
       0,
       R"({"join_control_type":2})",
       {"lock 1"},
       {"muteLocalAudioStream", "0"},
       [](RovorivService* room) { EXPECT_TRUE(room->isRoomLocked()); },
       {"lock 0"}},
      {"the focus set",
       102,
       0,
       R"({"oper_user":"acc-3","is_focus":true})",
       {"focus acc-3 1"},
       {"muteLocalAudioStream", "0"},
       [](RovorivService* room) { EXPECT_EQ("acc-3", room->getRoomInfo()->getFocusAccountId()); },
       {"focus  0"}},
      {"a hand raised",
       111,
       1,
       R"({"oper_user":"acc-3","hands_up":{"handsUpTime":77}})",
       {"hands acc-3 1 77"},
       {"muteLocalAudioStream", "0"},
       [](RovorivService* room) {
         EXPECT_EQ(1, MemberOf(room, "acc-3")->getHandsUpInfo().status);
         EXPECT_EQ(77, MemberOf(room, "acc-3")->getHandsUpInfo().time);
       },
       {"hands acc-3 2 -1"}},
      {"a nickname",  // never told by a re-sync, but its record would go back silently
       104,
       0,
       R"({"user_id":"acc-3","nick":"Three"})",
       {"nick acc-3 Three"},
       {"muteLocalAudioStream", "0"},
       [](RovorivService* room) { EXPECT_EQ("Three", MemberOf(room, "acc-3")->getNickName()); },
       {}},
  };
  EnterAsMember();
  int video = 1;
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Meanwhile acc-2 turned its video on or off, which no push says: the answer brings it.
    video = 3 - video;
    server_.AddMember(MemberJson("acc-2", 43, 1, 1, video));
    ReSyncWithTheAnswerHeld();
    PushAndWait(c.type, c.sub_type, c.data, c.pushed.size());
    ReleaseTheAnswer();
    Texts heard = c.pushed;
    heard.push_back("video acc-2 " + std::to_string(video));
    EXPECT_EQ(heard, in_room_.reports.Texts());
    ExpectEngine(c.engine);
    c.kept(room_);
    EXPECT_EQ(video, Member("acc-2")->getVideoStatus());

    // An answer asked for after the push is taken whole: the server's record comes back.
    in_room_.reports.Clear();
    ReSyncAndWait();
    EXPECT_EQ(c.undone, in_room_.reports.Texts());
    EXPECT_EQ("Nick-acc-3", Member("acc-3")->getNickName());
  }
}

TEST_F(ReSyncAfterPushTest, OnlyTheFieldsAPushChangedKeepTheirPushedValues) {
  EnterAsMember();
  // The server's record changes besides the pushes: the own video, and the focus.
  server_.SetMemberMedia("fake-account", "video", 2);
  server_.PatchMeeting(R"({"hostAccountId":"acc-2","focusAccountId":"acc-3"})");
  ReSyncWithTheAnswerHeld();
  PushAndWait(100, 0, R"({"oper_user":"fake-account","mute_audio":2})", 1);
  server_.PushCommand(107, 0, R"({"join_control_type":2})");
  ASSERT_TRUE(in_room_.reports.WaitFor(2));
  ReleaseTheAnswer();
  EXPECT_EQ((Texts{"audio fake-account 2", "lock 1", "focus acc-3 1", "video fake-account 2"}),
            in_room_.reports.Texts());
  const MemberFields own = AsMemberInfo(room_->getMyMember())->read();
  EXPECT_EQ(2, own.audio);
  EXPECT_EQ(2, own.video);
  EXPECT_TRUE(room_->isRoomLocked());
  EXPECT_EQ("acc-3", room_->getRoomInfo()->getFocusAccountId());
  ExpectEngine({"muteLocalAudioStream", "1"});
  ExpectEngine({"enableLocalVideo", "0"});
}

}  // namespace
}  // namespace ovroom
