// The stand-in against the fake meeting server's chat rooms: a second member talks to the server
// directly, so messages go both ways through the room's fan-out and the long polls.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/threading/exit_stop.h"
#include "base/threading/platform_thread.h"
#include "chatroom_test_support.h"
#include "standin_http.h"
#include "testing/fake_meeting_server.h"
#include "testing/thread_named.h"
#include "testing/wait.h"

namespace vok_chatroom_test {
namespace {

// Runs the SDK over HTTP against a fake meeting server and checks both ends: the callbacks in
// recorder_ and the members and messages the server holds. RawMember plays a second client that
// posts to the same rooms without the SDK. The fixture's EnterRoom goes on only once the server
// has seen the room's poll, because messages, kicks and raw items reach the SDK through that poll.
// Other tests swap the reply of one path for a broken, endless or held one. Events pile up in a
// recorder, so repeated steps wait for running totals.
Json::Value Read(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  return value;
}

// A JSON array nested `depth` deep.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Sends the body exactly as given, which lets a test answer with text that is not JSON or has
// fields of the wrong type.
ov_testing::FakeMeetingReply RawReply(const std::string& body, int status = 200) {
  ov_testing::FakeMeetingReply reply;
  reply.use_raw_body = true;
  reply.raw_body = body;
  reply.transport.status = status;
  return reply;
}

// Blanks are legal before a JSON value, so nothing in the 65,536-byte block is malformed by
// itself. What ends the reading is the body cap, which SetUp lowers to 1 MiB.
ov_testing::FakeMeetingReply EndlessReply() {
  ov_testing::FakeMeetingReply reply = RawReply(std::string(1 << 16, ' '));
  reply.transport.endless_body = true;
  return reply;
}

// An empty indentation writes the value on one line without padding, so tests can compare the
// result as plain text.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// A member that talks to the rooms over plain HTTP, as another process's SDK would.
class RawMember {
 public:
  RawMember(std::string base_url, std::string accid)
      : base_url_(std::move(base_url)), accid_(std::move(accid)) {}

  // Looks at the body only. An empty body reads as null, whose "code" gives 0 and whose "session"
  // gives an empty text, so Enter then returns false.
  Json::Value Post(const std::string& path, const Json::Value& body) {
    vok::internal::HttpExchange exchange;
    exchange.url = base_url_ + path;
    exchange.body = Compact(body);
    return Read(vok::internal::RunHttpExchange(exchange).body);
  }
  // Has to come before Send and Poll, which both identify the member by the session stored here.
  bool Enter(const std::string& nick) {
    Json::Value body;
    body["roomId"] = Json::Int64(kRoom);
    body["accid"] = accid_;
    body["token"] = "token";
    body["nick"] = nick;
    const Json::Value reply = Post("/chatroom/enter", body);
    session_ = reply["session"].asString();
    return reply["code"].asInt() == 200;
  }
  Json::Value Send(const std::string& text) {
    Json::Value body;
    body["session"] = session_;
    body["msg"]["type"] = 0;
    body["msg"]["attach"] = text;
    return Post("/chatroom/send", body);
  }
  // The items of one poll that waits up to `wait_ms`.
  Json::Value Poll(int wait_ms) {
    vok::internal::HttpExchange exchange;
    exchange.url =
        base_url_ + "/chatroom/poll?session=" + session_ + "&wait_ms=" + std::to_string(wait_ms);
    // The poll is a GET with its arguments in the query; Post leaves this flag at its default.
    exchange.post = false;
    return Read(vok::internal::RunHttpExchange(exchange).body)["items"];
  }

 private:
  std::string base_url_;
  std::string accid_;
  std::string session_;
};

class ChatRoomServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    ChatRoom::Init("", "");
    recorder_.Register();
    // 1,048,576 bytes. The deeply nested replies below have 200,000 brackets and stay under it, so
    // they are turned down for their depth and not for their size.
    vok::internal::SetMaxBodyBytes(1 << 20);  // the stand-ins' cap, reached sooner
  }
  void TearDown() override {
    ChatRoom::Cleanup("");
    // Undone here so that the small cap does not reach into tests that run later in the process.
    vok::internal::SetMaxBodyBytes(0);
  }

  // The address the link-address request hands out.
  std::string Link() {
    // Builds the link-address answer directly from the server's address and takes its first link,
    // without making the request.
    return Read(ov_testing::FakeChatRooms::LinkAddrRet(
        server_.transport().BaseUrl()))["chatRoomLinks"][0]
        .asString();
  }

  // Like the local fixture's helper, this compares the full list of steps and so fits only the
  // first entry of a test.
  void EnterRoom(std::list<std::string> address) {
    ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo(std::move(address))));
    recorder_.WaitFor("enter", 5);
    ASSERT_EQ(recorder_.Steps(), kEnteredSteps);
    // The fifth step can be reported before the first poll reaches the server. Waiting for it
    // means that what a test queues next meets a poll already under way.
    ASSERT_TRUE(server_.chat_rooms().WaitForPolls(kRoom, 1));
  }

  // Declared before the recorder and so destroyed after it. TearDown has cleaned up the SDK before
  // either goes.
  ov_testing::FakeMeetingServer server_{false};
  Recorder recorder_;
};

TEST_F(ChatRoomServerTest, LinkAddressRequestNamesTheRoomsServer) {
  vok::internal::HttpExchange exchange;
  // This base address ends in a slash, unlike the transport's, to which RawMember adds paths that
  // begin with one.
  exchange.url = server_.BaseUrl() + "v1/sdk/rovoriv/chatRoom/linkAddr";
  exchange.body = "{\"chatRoomId\":7000}";
  const Json::Value reply = Read(vok::internal::RunHttpExchange(exchange).body);
  EXPECT_EQ(reply["code"].asInt(), 200);
  EXPECT_EQ(Compact(reply["ret"]["chatRoomLinks"]), "[\"" + server_.transport().BaseUrl() + "\"]");
}

TEST_F(ChatRoomServerTest, MessagesGoBothWaysBetweenTwoMembers) {
  EnterRoom({Link()});
  RawMember bob(Link(), "bob-im");
  ASSERT_TRUE(bob.Enter("Bob"));
  // Alice is already in the room, so Bob's entry reaches her as a notification.
  EXPECT_EQ(recorder_.WaitFor("notify").at(0).target, "Bob");

  ASSERT_EQ(bob.Send("hello alice")["code"].asInt(), 200);
  const auto received = recorder_.WaitFor("msg");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].room_id, kRoom);
  EXPECT_EQ(received[0].message.from_nick, "Bob");
  EXPECT_EQ(received[0].message.msg_attach, "hello alice");
  EXPECT_GT(received[0].message.timetag, 0);

  ChatRoomMemberInfo role;
  role.nick = "Alice";
  // The entry carried no nick. Without this update neither the member list nor Bob's copy of the
  // message could show "Alice".
  ChatRoom::UpdateMyRoomRoleAsync(kRoom, role, true, "", [&](int64_t, int code) {
    recorder_.Add({"role", kRoom, 0, code});
  });
  ASSERT_EQ(recorder_.WaitFor("role").at(0).code, 200);
  EXPECT_EQ(server_.chat_rooms().Members(kRoom), (std::vector<std::string>{"Alice", "Bob"}));

  ChatRoom::SendMsg(kRoom, ChatRoom::CreateRoomMessage(kVOKChatRoomMsgTypeText, "c-1", "hi bob", "",
                                                       ChatRoomMessageSetting()));
  const auto acks = recorder_.WaitFor("ack");
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].code, 200);
  EXPECT_EQ(acks[0].message.from_nick, "Alice");
  EXPECT_EQ(acks[0].message.msg_attach, "hi bob");
  EXPECT_GT(acks[0].message.timetag, 0);

  // Waits up to 5 s for Alice's message. Exactly one item also shows that Bob got no copy of his
  // own "hello alice".
  Json::Value items = bob.Poll(5000);
  ASSERT_EQ(items.size(), 1u) << Compact(items);
  EXPECT_EQ(items[0]["msg"]["fromNick"].asString(), "Alice");
  EXPECT_EQ(items[0]["msg"]["attach"].asString(), "hi bob");
  EXPECT_EQ(server_.chat_rooms().Messages(kRoom).size(), 2u);
  // The sender gets no copy of its own message.
  EXPECT_EQ(recorder_.Of("msg").size(), 1u);
}

TEST_F(ChatRoomServerTest, TriesTheAddressesInOrder) {
  // The first address is expected to have no listener, so reaching the room proves that the second
  // one was tried.
  EnterRoom({"http://127.0.0.1:1", Link()});
  ChatRoom::Exit(kRoom);
  recorder_.WaitFor("exit");
  EXPECT_TRUE(server_.chat_rooms().Members(kRoom).empty());

  ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({"http://127.0.0.1:1"})));
  // Five events from the first entry plus four from this one: an entry that finds no server skips
  // one step of the usual five. Index 7 is the failed connect and index 8 the closing step, both
  // with the timeout code.
  const auto steps = recorder_.WaitFor("enter", 9);
  ASSERT_EQ(steps.size(), 9u);
  EXPECT_EQ(steps[7].step, kVOKChatRoomEnterStepServerConnectOver);
  EXPECT_EQ(steps[7].code, kVOKChatRoomCodeTimeout);
  EXPECT_EQ(steps[8].step, kVOKChatRoomEnterStepRoomAuthOver);
  EXPECT_EQ(steps[8].code, kVOKChatRoomCodeTimeout);
}

TEST_F(ChatRoomServerTest, AnExitRightAfterTheEntryLeavesNoMemberBehind) {
  // Exit is called without waiting for the entry, so the two race and the exit may land at
  // different points of it. Twenty rounds give several of those points a chance.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({Link()})));
    ChatRoom::Exit(kRoom);
    // Exits add up over the rounds: round 0 waits for one, round 19 for twenty. Once the exit is
    // reported, the server must already have dropped the member.
    ASSERT_EQ(recorder_.WaitFor("exit", round + 1).size(), static_cast<size_t>(round + 1));
    EXPECT_TRUE(server_.chat_rooms().Members(kRoom).empty()) << "round " << round;
  }
}

TEST_F(ChatRoomServerTest, TheServersRefusalEndsTheEntry) {
  // Refuses a single entry with this code, so the second attempt below gets 200.
  server_.chat_rooms().RefuseEnter(13003, 1);
  ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({Link()})));
  EXPECT_EQ(recorder_.WaitFor("enter", 5).back().code, 13003);
  EXPECT_TRUE(server_.chat_rooms().Members(kRoom).empty());
  ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({Link()})));
  EXPECT_EQ(recorder_.WaitFor("enter", 10).back().code, 200);
}

TEST_F(ChatRoomServerTest, AnEntryReplyItCannotReadEndsTheEntry) {
  // A reply that arrives with status 200 but cannot be used ends the entry with 500, while an HTTP
  // error passes its own status on, as 503 does. The session is later put into request addresses,
  // where "s1&session=s2" would add a second parameter, so such texts are refused as well.
  struct Case {
    const char* name;
    ov_testing::FakeMeetingReply reply;
    int code;
  } cases[] = {
      {"not json", RawReply("not json"), 500},
      {"code a text", RawReply(R"({"code":"200","session":"s1"})"), 500},
      {"no session", RawReply(R"({"code":200})"), 500},
      {"session a number", RawReply(R"({"code":200,"session":7})"), 500},
      {"session with a query", RawReply(R"({"code":200,"session":"s1&session=s2"})"), 500},
      {"session with a path", RawReply(R"({"code":200,"session":"s1/../x"})"), 500},
      {"nested deep", RawReply(R"({"code":200,"session":"s1","room":)" + Nested(100000) + "}"),
       500},
      {"not an object", RawReply(R"([{"code":200,"session":"s1"}])"), 500},
      {"endless", EndlessReply(), 500},
      {"server error", RawReply("", 503), 503},
  };
  size_t steps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetReply("/chatroom/enter", c.reply);
    ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({Link()})));
    // A failed entry reports five events too, so the third case waits for 15 and the tenth for 50.
    // Each case also depends on the failure before it having freed the room.
    steps += 5;
    const auto entered = recorder_.WaitFor("enter", steps);
    ASSERT_EQ(entered.size(), steps);
    EXPECT_EQ(entered.back().code, c.code);
  }
}

TEST_F(ChatRoomServerTest, AKickEndsTheMembership) {
  EnterRoom({Link()});
  server_.chat_rooms().Kick(kRoom, "alice-im", 200, kVOKChatRoomExitReasonKickByManager);
  const auto exits = recorder_.WaitFor("exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].reason, kVOKChatRoomExitReasonKickByManager);
  EXPECT_TRUE(server_.chat_rooms().Members(kRoom).empty());
  ChatRoom::SendMsg(kRoom, ChatRoom::CreateRoomMessage(kVOKChatRoomMsgTypeText, "c", "x", "",
                                                       ChatRoomMessageSetting()));
  // The kick came from the server, yet the SDK must know at once that it is out and answer the
  // send itself with this code.
  EXPECT_EQ(recorder_.WaitFor("ack").at(0).code, kVOKChatRoomCodeNotInRoom);
}

TEST_F(ChatRoomServerTest, DropsUnreadableItemsFromThePollAndReadsOn) {
  EnterRoom({Link()});
  auto& rooms = server_.chat_rooms();
  // 0xC0 0xAF is an overlong form of "/", which UTF-8 forbids even though a lenient decoder would
  // accept it.
  rooms.QueueRawItem(kRoom,
                     "{\"kind\":\"msg\",\"msg\":{\"type\":0,\"attach\":\"\xC0\xAF\",\"fromNick\":"
                     "\"b\",\"timetag\":1}}");
  rooms.QueueRawItem(
      kRoom, R"({"kind":"msg","msg":{"type":3000,"attach":"a","fromNick":"b","timetag":1}})");
  rooms.QueueRawItem(kRoom, R"({"kind":"msg","msg":{"type":0,"fromNick":"b","timetag":1}})");
  // Queued last, so when it arrives the three before it have been read and counted as dropped.
  rooms.QueueRawItem(kRoom,
                     R"({"kind":"msg","msg":{"type":0,"attach":"ok","fromNick":"b","timetag":1}})");
  const auto received = recorder_.WaitFor("msg");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message.msg_attach, "ok");
  EXPECT_EQ(standin::DroppedCount(), 3);
}

// The link goes dead while the poll's replies cannot be read, and comes back with the server.
TEST_F(ChatRoomServerTest, AnUnreadablePollReplyIsADeadLinkUntilTheServerAnswersAgain) {
  EnterRoom({Link()});
  const struct {
    const char* name;
    ov_testing::FakeMeetingReply reply;
  } cases[] = {
      {"nested deep", RawReply(R"({"code":200,"items":)" + Nested(100000) + "}")},
      {"endless", EndlessReply()},
  };
  // Each case adds two changes, dead and then alive, so the waits are for 1 and 2 in the first
  // case and 3 and 4 in the second.
  size_t links = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetReply("/chatroom/poll", c.reply);
    // Ends the poll held now; the next one gets the reply.
    server_.chat_rooms().QueueRawItem(
        kRoom, R"({"kind":"msg","msg":{"type":0,"attach":"a","fromNick":"b","timetag":1}})");
    auto changes = recorder_.WaitFor("link", ++links);
    ASSERT_EQ(changes.size(), links);
    EXPECT_EQ(changes.back().reason, kVOKChatRoomLinkConditionDeadAndRetry);
    // Nothing else is done to bring the link back: the room goes on polling by itself, and the
    // first answer it can read makes the link alive.
    server_.ResetReplies();
    changes = recorder_.WaitFor("link", ++links);
    ASSERT_EQ(changes.size(), links);
    EXPECT_EQ(changes.back().reason, kVOKChatRoomLinkConditionAlive);
  }
  EXPECT_TRUE(recorder_.Of("exit").empty());
}

// The exit wakes the room's poll, which the server holds, instead of waiting for libcurl to look
// again; the poll it ended reports nothing.
TEST_F(ChatRoomServerTest, ExitEndsAHeldPollAndReportsOnlyTheExit) {
  ov_testing::FakeMeetingReply held;
  held.transport.hold = true;  // released only by the client hanging up
  server_.SetReply("/chatroom/poll", held);
  ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({Link()})));
  ASSERT_EQ(recorder_.WaitFor("enter", 5).back().code, 200);
  // The transport holds this poll, so the test waits on its held count where EnterRoom would ask
  // the rooms.
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  ChatRoom::Exit(kRoom);
  // The reply is released only by a hang-up, so a count of 0 shows that the client closed the
  // connection.
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return server_.transport().HeldCount() == 0; },
                                    std::chrono::seconds(5)));
  const auto exits = recorder_.WaitFor("exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].reason, kVOKChatRoomExitReasonExit);
  EXPECT_TRUE(recorder_.Of("link").empty());
  EXPECT_TRUE(server_.chat_rooms().Members(kRoom).empty());
  // Entering again starts a new poll.
  ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({Link()})));
  EXPECT_EQ(recorder_.WaitFor("enter", 10).back().code, 200);
  // The held reply is still set, so the new entry's poll is caught in the same way.
  EXPECT_TRUE(server_.transport().WaitForHeld(1));
}

// Letting the SDK go while an exchange's answer is held: the clean-up ends it at once instead of
// waiting for the transport's 15 s limit, and the exchange reports nothing.
TEST_F(ChatRoomServerTest, CleanupEndsTheExchangeUnderWayAtOnceWithoutItsCallback) {
  const struct {
    const char* name;
    const char* path;  // the exchange the server keeps unanswered
    const char* kind;  // what it would report
    bool entered;
    // Takes the recorder as an argument because each round makes its own, which does not exist yet
    // when the table is built.
    std::function<void(Recorder* recorder)> start;
  } cases[] = {
      {"entry", "/chatroom/enter", "enter", false,
       [this](Recorder*) { ChatRoom::IndependentEnter(kRoom, EnterInfo({Link()})); }},
      {"send", "/chatroom/send", "ack", true,
       [](Recorder*) {
         ChatRoom::SendMsg(kRoom, ChatRoom::CreateRoomMessage(kVOKChatRoomMsgTypeText, "c", "x", "",
                                                              ChatRoomMessageSetting()));
       }},
      {"role", "/chatroom/role", "role", true,
       [](Recorder* recorder) {
         ChatRoomMemberInfo member;
         member.nick = "New";
         ChatRoom::UpdateMyRoomRoleAsync(kRoom, member, false, "",
                                         [recorder](int64_t room, int code) {
                                           recorder->Add({"role", room, 0, code});
                                         });
       }},
      {"exit", "/chatroom/exit", "exit", true, [](Recorder*) { ChatRoom::Exit(kRoom); }},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    ChatRoom::Cleanup("");
    // Removes the hold of the round before. Otherwise the held "/chatroom/enter" of the first case
    // would also block the entry that the next cases need.
    server_.ResetReplies();
    ChatRoom::Init("", "");
    // Lives for one round. The Cleanup being timed below ends the SDK's use of it before it goes
    // out of scope.
    Recorder recorder;
    recorder.Register();
    if (entry.entered) {
      ASSERT_TRUE(ChatRoom::IndependentEnter(kRoom, EnterInfo({Link()})));
      ASSERT_EQ(recorder.WaitFor("enter", 5).back().code, 200);
    }
    ov_testing::FakeMeetingReply held = RawReply(R"({"code":200})");
    held.transport.hold = true;  // until the client hangs up
    // Set only after the entry, so that the room is entered normally and just the exchange under
    // test is held.
    server_.SetReply(entry.path, held);
    const size_t before = recorder.Of(entry.kind).size();
    entry.start(&recorder);
    // Makes sure the request has reached the server; a clean-up before that would not test an
    // exchange under way.
    ASSERT_TRUE(server_.transport().WaitForHeld(1));
    // Generous against the 2 s it must stay under, far below the transport's 15 s limit.
    EXPECT_LT(ov_testing::MillisecondsTaken([] { ChatRoom::Cleanup(""); }), 5000);
    EXPECT_TRUE(ov_testing::WaitUntil([&] { return server_.transport().HeldCount() == 0; }));
    // The SDK's threads are joined: a report would have come by now.
    EXPECT_EQ(recorder.Of(entry.kind).size(), before);
  }
}

// Counts since the server started, adding 1 for each matching path. Callers compare two readings
// to see whether another poll was sent.
size_t PollsOf(ov_testing::FakeMeetingServer* server) {
  size_t count = 0;
  for (const auto& request : server->transport().Requests())
    count += request.path == "/chatroom/poll";
  return count;
}

// The server answers the room's poll with what it cannot read: the poll reports a dead link and
// pauses before it polls again, held here until the process's exit began. The exit does not wait
// for the pause, and the poll parks where it wakes from it, sending nothing more. In a child
// process, which the exit's stop leaves with parked threads.
TEST_F(ChatRoomServerTest, TheExitParksARoomsPollInItsRetryPause) {
  // This style starts the test program anew for the child and runs only this test in it, instead
  // of going on from a fork of a process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells where the child stopped: 2 no dead link was reported, 3 the deadline
  // passed, 4 the poll thread was not found or did nothing in time, 5 it polled again, 0 it parked
  // without sending.
  EXPECT_EXIT(
      {
        server_.SetReply("/chatroom/poll", RawReply("<html>not json</html>"));
        standin::HoldPollRetries(true);
        if (!ChatRoom::IndependentEnter(kRoom, EnterInfo({Link()})) ||
            !ov_testing::WaitUntil([&] { return !recorder_.Of("link").empty(); },
                                   std::chrono::minutes(2))) {
          // _Exit skips destructors and exit handlers, which could otherwise wait for threads that
          // are parked.
          std::_Exit(2);
        }
        const base::PlatformThreadId poll = ov_testing::ThreadNamed("chatroom_poll");
        const size_t polls = PollsOf(&server_);
        // A stop that waited for the pause would never return.
        ov_testing::EndProcessAfter(std::chrono::minutes(2), 3);
        base::ExitStop::Begin(base::TimeDelta::Max());
        standin::HoldPollRetries(false);
        // Until it parked, or polled again.
        if (poll == 0 || !ov_testing::WaitUntil(
                             [&] {
                               // Also stops on a new poll, so that a thread that failed to park
                               // shows up as code 5 at once and not after two minutes.
                               return base::ExitStop::ParkedForTesting(poll) ||
                                      PollsOf(&server_) != polls;
                             },
                             std::chrono::minutes(2))) {
          std::_Exit(4);
        }
        std::_Exit(PollsOf(&server_) == polls ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ChatRoomServerTest, EnterDataLeadsIntoTheRoomAfterAnImLogin) {
  // Only asks for the enter data and never enters, which is why the member list at the end holds
  // just the SDK's own "Carol".
  RawMember asker(Link(), "carol-im");
  Json::Value body;
  body["roomId"] = Json::Int64(kRoom);
  body["accid"] = "carol-im";
  const Json::Value reply = asker.Post("/chatroom/enterData", body);
  ASSERT_EQ(reply["code"].asInt(), 200);
  ChatRoomEnterInfo info;
  info.SetNick("Carol");
  // Enters with the data the server handed out in place of an address, app key and token.
  ASSERT_TRUE(ChatRoom::Enter(kRoom, reply["enterData"].asString(), info));
  EXPECT_EQ(recorder_.WaitFor("enter", 5).back().code, 200);
  EXPECT_EQ(server_.chat_rooms().Members(kRoom), (std::vector<std::string>{"Carol"}));
}

}  // namespace
}  // namespace vok_chatroom_test
