// The stand-in answered in-process: entry steps, acknowledgements, exits and what it does with
// input it cannot read.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "chatroom_test_support.h"

namespace vok_chatroom_test {
namespace {

class ChatRoomLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    standin::SetLocalServer(true);
    ChatRoom::Init("", "");
    recorder_.Register();
  }
  void TearDown() override {
    ChatRoom::Cleanup("");
    standin::SetLocalServer(false);
  }

  // Steps() holds each enter event recorded so far, so this comparison fits only the first entry
  // of a test that reports anything. Later entries call IndependentEnter directly and wait for 10
  // or 15 events. A failed ASSERT here returns from this helper, not from the test that called it.
  void EnterRoom() {
    ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({"local:1"})));
    recorder_.WaitFor("enter", 5);
    ASSERT_EQ(recorder_.Steps(), kEnteredSteps);
  }

  Recorder recorder_;
};

TEST_F(ChatRoomLocalTest, EntersInFiveStepsOnTheSdksThreadThroughTheDispatcher) {
  EnterRoom();
  const standin::EnterRecord entry = standin::LastEnter();
  EXPECT_EQ(entry.room_id, kRoom);
  EXPECT_EQ(entry.address, (std::list<std::string>{"local:1"}));
  EXPECT_EQ(entry.app_key, "fake-im-app");
  EXPECT_EQ(entry.accid, "alice-im");
  EXPECT_EQ(entry.token, "alice-token");
  const auto threads = recorder_.DispatchedThreads();
  // The dispatcher notes one thread id per closure, so five ids mean one closure for each enter
  // step and none besides.
  ASSERT_EQ(threads.size(), 5u);
  for (const auto& thread : threads) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(ChatRoomLocalTest, RefusesEntriesItCannotStart) {
  struct Case {
    const char* what;
    void (*change)(ChatRoomIndependentEnterInfo*);
  } cases[] = {
      {"no address", [](ChatRoomIndependentEnterInfo* info) { info->address.clear(); }},
      {"no app key", [](ChatRoomIndependentEnterInfo* info) { info->app_key.clear(); }},
      {"no account", [](ChatRoomIndependentEnterInfo* info) { info->accid.clear(); }},
      {"no token", [](ChatRoomIndependentEnterInfo* info) { info->token.clear(); }},
  };
  // Each case starts from an entry that is otherwise complete and empties one field, so a refusal
  // can only come from that field.
  for (const Case& c : cases) {
    ChatRoomIndependentEnterInfo info = EnterInfo({"local:1"});
    c.change(&info);
    EXPECT_FALSE(ChatRoom::IndependentEnter(kRoom, info)) << c.what;
  }
  // The first text is no JSON at all. The second parses, but as an array where an object is
  // needed.
  EXPECT_FALSE(ChatRoom::IndependentEnter2(kRoom, EnterInfo({"local:1"}), "not json\n"));
  EXPECT_FALSE(ChatRoom::IndependentEnter2(kRoom, EnterInfo({"local:1"}), "[1]\n"));
  EXPECT_FALSE(ChatRoom::Enter(kRoom, "{\"accid\":\"a\"}", ChatRoomEnterInfo()));
  // The same info that is accepted further down fails here, so the false comes from the ordered
  // refusal. EnterRoom below then shows that the refusal is used up after one call.
  standin::RefuseNextEnter();
  EXPECT_FALSE(ChatRoom::IndependentEnter(kRoom, EnterInfo({"local:1"})));
  // A call that returns false must report no step either. EnterRoom next compares the whole list
  // of steps and would trip over a stray one.
  EXPECT_TRUE(recorder_.Of("enter").empty());

  EnterRoom();
  EXPECT_FALSE(ChatRoom::IndependentEnter(kRoom, EnterInfo({"local:1"}))) << "already in";
}

TEST_F(ChatRoomLocalTest, IndependentEnter2CarriesTheNegotiationSettings) {
  const std::string negotiation = "{\"public_config\":{\"comm_enca\":1}}\n";
  ASSERT_TRUE(ChatRoom::IndependentEnter2(kRoom, EnterInfo({"local:1"}), negotiation));
  EXPECT_EQ(recorder_.WaitFor("enter", 5).back().code, 200);
  EXPECT_EQ(standin::LastEnter().negotiation_json, negotiation);
}

TEST_F(ChatRoomLocalTest, ARefusedEntryLeavesTheRoomFreeForTheNextAttempt) {
  // One code per attempt, taken in order; the third entry finds none left and gets 200.
  standin::ScriptEnterCodes({500, 13002});
  for (int refusal : {500, 13002}) {
    ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({"local:1"})));
    // Events add up over the attempts and a refused entry still reports five, so the waits are for
    // 5, then 10, and 15 for the last entry.
    const auto steps = recorder_.WaitFor("enter", standin::EnterCount() * 5);
    EXPECT_EQ(steps.back().step, kVOKChatRoomEnterStepRoomAuthOver);
    EXPECT_EQ(steps.back().code, refusal);
  }
  // The entry started but was refused at its last step, so the room must count as not entered when
  // a message is sent.
  ChatRoom::SendMsg(kRoom, ChatRoom::CreateRoomMessage(kVOKChatRoomMsgTypeText, "m1", "hi", "",
                                                       ChatRoomMessageSetting()));
  EXPECT_EQ(recorder_.WaitFor("ack").at(0).code, kVOKChatRoomCodeNotInRoom);
  ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({"local:1"})));
  EXPECT_EQ(recorder_.WaitFor("enter", 15).back().code, 200);
}

TEST_F(ChatRoomLocalTest, AcknowledgesEachSentMessageWithTheSendersRecord) {
  EnterRoom();
  ChatRoomMemberInfo role;
  role.nick = "Alice";
  // EnterInfo sets no nick, so the "Alice" expected in the acknowledgement has to come from this
  // role update. It must be finished before the message is sent.
  ChatRoom::UpdateMyRoomRoleAsync(kRoom, role, true, "", [&](int64_t, int code) {
    recorder_.Add({"role", kRoom, 0, code});
  });
  EXPECT_EQ(recorder_.WaitFor("role").at(0).code, 200);
  EXPECT_EQ(standin::LastRoleNick(), "Alice");

  const std::string text = ChatRoom::CreateRoomMessage(kVOKChatRoomMsgTypeText, "id-1", "héllo", "",
                                                       ChatRoomMessageSetting());
  ASSERT_FALSE(text.empty());
  ChatRoom::SendMsg(kRoom, text);
  // An unreadable text still gets an acknowledgement, with its own code, and still counts among
  // the sent messages. The checks by index rely on acknowledgements coming in sending order.
  ChatRoom::SendMsg(kRoom, "{not a message");
  const auto acks = recorder_.WaitFor("ack", 2);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].code, 200);
  EXPECT_EQ(acks[0].room_id, kRoom);
  EXPECT_EQ(acks[0].message.from_nick, "Alice");
  EXPECT_EQ(acks[0].message.msg_attach, "héllo");
  EXPECT_EQ(acks[0].message.client_msg_id, "id-1");
  EXPECT_GT(acks[0].message.timetag, 0);
  EXPECT_EQ(acks[1].code, kVOKChatRoomCodeBadMessage);
  EXPECT_EQ(standin::SentMessages().size(), 2u);
}

TEST_F(ChatRoomLocalTest, CreatesNoMessageFromTextItCannotCarry) {
  const ChatRoomMessageSetting setting;
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte.
  EXPECT_TRUE(ChatRoom::CreateRoomMessage(kVOKChatRoomMsgTypeText, "1", "bad \xC3\x28", "", setting)
                  .empty());
  // These three bytes would encode the surrogate U+D800, which UTF-8 does not allow. This time the
  // bad text is in the second text argument.
  EXPECT_TRUE(
      ChatRoom::CreateRoomMessage(kVOKChatRoomMsgTypeCustom, "1", "{}", "bad \xED\xA0\x80", setting)
          .empty());
  EXPECT_TRUE(
      ChatRoom::CreateRoomMessage(static_cast<VOKChatRoomMsgType>(42), "1", "x", "", setting)
          .empty());
  // Exactly the limit: alone it is accepted, and with the one byte "y" in the other argument it is
  // refused. The limit therefore covers both texts together and includes its own value.
  const std::string huge(ChatRoom::kMaxMessageBytes, 'x');
  EXPECT_TRUE(
      ChatRoom::CreateRoomMessage(kVOKChatRoomMsgTypeCustom, "1", huge, "y", setting).empty());
  EXPECT_FALSE(
      ChatRoom::CreateRoomMessage(kVOKChatRoomMsgTypeCustom, "1", huge, "", setting).empty());
  // The four refused calls are counted; the accepted one is not.
  EXPECT_EQ(standin::DroppedCount(), 4);
}

TEST_F(ChatRoomLocalTest, DropsServerItemsItCannotReadAndKeepsTheRest) {
  EnterRoom();
  // One byte over the limit, so the text alone makes its item too large.
  const std::string huge(ChatRoom::kMaxMessageBytes + 1, 'x');
  const char* bad_items[] = {
      "not json",
      R"({"msg":{"type":0,"attach":"a","fromNick":"b","timetag":1}})",
      R"({"kind":"gossip"})",
      R"({"kind":"msg"})",
      R"({"kind":"msg","msg":"text"})",
      R"({"kind":"msg","msg":{"type":0,"attach":"a","timetag":1}})",
      R"({"kind":"msg","msg":{"type":0,"attach":"a","fromNick":"b"}})",
      R"({"kind":"msg","msg":{"type":0,"fromNick":"b","timetag":1}})",
      R"({"kind":"msg","msg":{"type":77,"attach":"a","fromNick":"b","timetag":1}})",
      R"({"kind":"msg","msg":{"type":"0","attach":"a","fromNick":"b","timetag":1}})",
      R"({"kind":"msg","msg":{"type":0,"attach":5,"fromNick":"b","timetag":1}})",
      R"({"kind":"msg","msg":{"type":0,"attach":"a","fromNick":"b","timetag":"1"}})",
      "{\"kind\":\"msg\",\"msg\":{\"type\":0,\"attach\":\"\xFF\xFE\",\"fromNick\":\"b\","
      "\"timetag\":1}}",
      R"({"kind":"msg","msg":{"type":0,"attach":"\ud800","fromNick":"b","timetag":1}})",
      R"({"kind":"exit","code":200})",
      R"({"kind":"notify","id":9,"accid":"x"})",
      R"({"kind":"link","condition":99999999999})",
  };
  for (const char* item : bad_items) standin::InjectItem(kRoom, item);
  standin::InjectItem(kRoom, "{\"kind\":\"msg\",\"msg\":{\"type\":0,\"attach\":\"" + huge +
                                 "\",\"fromNick\":\"b\",\"timetag\":1}}");
  // The readable message goes in last, so its arrival shows that the items before it did not stop
  // the reading.
  standin::InjectMessage(kRoom, kVOKChatRoomMsgTypeText, "Bob", "still here", 1700000000000);

  const auto messages = recorder_.WaitFor("msg");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message.from_nick, "Bob");
  EXPECT_EQ(messages[0].message.msg_attach, "still here");
  EXPECT_EQ(messages[0].message.timetag, 1700000000000);
  EXPECT_EQ(messages[0].room_id, kRoom);
  // The 17 listed items and the oversized one make 18 drops.
  EXPECT_EQ(standin::DroppedCount(), static_cast<int>(std::size(bad_items)) + 1);
  EXPECT_TRUE(recorder_.Of("exit").empty());
  EXPECT_TRUE(recorder_.Of("link").empty());
}

TEST_F(ChatRoomLocalTest, ReportsOwnExitsKicksAndLinkConditions) {
  EnterRoom();
  standin::InjectLinkCondition(kRoom, kVOKChatRoomLinkConditionDeadAndRetry);
  EXPECT_EQ(recorder_.WaitFor("link").at(0).reason, kVOKChatRoomLinkConditionDeadAndRetry);
  standin::InjectExit(kRoom, 200, kVOKChatRoomExitReasonKickByManager);
  const auto kicked = recorder_.WaitFor("exit");
  EXPECT_EQ(kicked.at(0).reason, kVOKChatRoomExitReasonKickByManager);
  ChatRoom::Exit(kRoom);  // already out: nothing more

  ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({"local:1"})));
  // Five events from the first entry and five from this one.
  recorder_.WaitFor("enter", 10);
  ChatRoom::Exit(kRoom);
  const auto exits = recorder_.WaitFor("exit", 2);
  ASSERT_EQ(exits.size(), 2u);
  EXPECT_EQ(exits[1].code, 200);
  EXPECT_EQ(exits[1].reason, kVOKChatRoomExitReasonExit);
}

TEST_F(ChatRoomLocalTest, NothingArrivesAfterCleanup) {
  EnterRoom();
  // TearDown calls Cleanup once more, so a second call in a row has to be harmless to the test.
  ChatRoom::Cleanup("");
  standin::InjectMessage(kRoom, kVOKChatRoomMsgTypeText, "Bob", "late", 1);
  ChatRoom::SendMsg(kRoom, "{}");
  EXPECT_FALSE(ChatRoom::IndependentEnter(kRoom, EnterInfo({"local:1"})));
  EXPECT_TRUE(recorder_.Of("msg").empty());
  EXPECT_TRUE(recorder_.Of("ack").empty());
}

}  // namespace
}  // namespace vok_chatroom_test
