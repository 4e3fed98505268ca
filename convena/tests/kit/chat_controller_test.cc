// The meeting's chat room end to end: the link-address request at the fake meeting server, the
// independent entry of the chat-room SDK stand-in into the server's rooms, messages both ways as
// JSON on thread 4, the room's exit, re-entries after refusals, and the entry with the IM SDK's
// entry data.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/platform_thread.h"
#include "controllers/ov_room_chat_controller.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "held_borrowed_run.h"
#include "http/http_json.h"
#include "kit/kit_services.h"
#include "kit/lent_service.h"
#include "meeting_test_support.h"
#include "net/http/url_session_manager.h"
#include "vok/vok_sdk.h"
#include "vok_chatroom/vok_chatroom_standin_control.h"

namespace ovroom {
namespace {

using ov_testing::FakeMeetingReply;
using ov_testing::WaitUntil;
namespace chat_standin = vok_chatroom::standin;

constexpr int64_t kRoom = 7000;  // the canned meeting's chat room

class ChatListener : public IOVRoomChatListener {
 public:
  void onExit(int errorCode, int exitReason) override {
    reports.Add("exit " + std::to_string(errorCode) + " " + std::to_string(exitReason));
  }
  void onMessage(int code, const std::string& json) override {
    reports.Add(std::to_string(code) + " " + json);
  }
  void onLinkCondition(int condition) override { reports.Add("link " + std::to_string(condition)); }
  Reports reports;
};

std::string ItemText(const std::string& message_members) {
  return R"({"kind":"msg","msg":{)" + message_members + "}}";
}

Json::Value Parse(const std::string& text) {
  Json::Value value;
  ReadJson(text, &value);
  return value;
}

class ChatControllerTest : public MeetingKitTest {
 protected:
  void SetUp() override {
    MeetingKitTest::SetUp();
    chat_standin::Reset();
    chat_standin::SetLocalServer(false);
    chat_ = static_cast<OVRoomChatController*>(room_->getChatController());
    ASSERT_NE(nullptr, chat_);
    chat_->setRetryDelaysMs({10, 20, 40, 80});
    ASSERT_TRUE(chat_->init());
    chat_->setListener(&listener_);
  }
  void TearDown() override {
    chat_->removeListener(&listener_);
    // The SDK's rooms outlive the kit: the next test enters the same room afresh.
    chat_->cleanup();
    MeetingKitTest::TearDown();
  }

  void JoinMeeting() {
    LogIn();
    Reports completion;
    Join(&completion);
    ASSERT_EQ((Texts{"connecting", "connected"}), LifeAfter(2));
  }
  // Starts the entry and waits for `count` progress reports.
  Texts Enter(size_t count) {
    chat_->loginChatroom([this](int step, int code) {
      progress_.Add(std::to_string(step) + "/" + std::to_string(code));
    });
    EXPECT_TRUE(progress_.WaitFor(count));
    return progress_.Texts();
  }
  void EnterAndWaitForPoll() {
    ASSERT_EQ((Texts{"1/200", "2/200", "3/200", "4/200", "5/200"}), Enter(5));
    ASSERT_TRUE(server_.chat_rooms().WaitForPolls(kRoom, 1));
  }

  OVRoomChatController* chat_ = nullptr;
  ChatListener listener_;
  Reports progress_;
};

TEST_F(ChatControllerTest, EntersThroughTheLinkAddressesWithTheImCredentials) {
  JoinMeeting();
  EXPECT_TRUE(chat_->isChatroomEnabled());
  EnterAndWaitForPoll();
  for (int64_t id : progress_.ThreadIds()) EXPECT_EQ(obase::kThreadChatroomService, id);

  const std::vector<ov_testing::RecordedHttpRequest> links =
      server_.RequestsFor("rovoriv/chatRoom/linkAddr");
  ASSERT_EQ(1u, links.size());
  EXPECT_EQ(kRoom, Parse(links[0].body)["chatRoomId"].asInt64());
  const chat_standin::EnterRecord entry = chat_standin::LastEnter();
  EXPECT_EQ(kRoom, entry.room_id);
  EXPECT_EQ("fake-im-app", entry.app_key);
  EXPECT_EQ("fake-im-account", entry.accid);
  EXPECT_EQ("fake-im-token", entry.token);
  const std::string base = server_.BaseUrl();
  EXPECT_EQ((std::list<std::string>{base.substr(0, base.size() - 1)}), entry.address);
  // The meeting's nickname becomes the member's own in the room.
  EXPECT_TRUE(WaitUntil([&] { return chat_standin::LastRoleNick() == "Me"; }));
  EXPECT_TRUE(WaitUntil(
      [&] { return server_.chat_rooms().Members(kRoom) == std::vector<std::string>{"Me"}; }));
}

TEST_F(ChatControllerTest, WithoutAMeetingNothingIsAskedAndNothingReported) {
  EXPECT_FALSE(chat_->isChatroomEnabled());
  chat_->loginChatroom([this](int step, int code) {
    progress_.Add(std::to_string(step) + "/" + std::to_string(code));
  });
  EXPECT_TRUE(server_.RequestsFor("rovoriv/chatRoom/linkAddr").empty());
  EXPECT_EQ(0, chat_standin::EnterCount());
  EXPECT_TRUE(progress_.Texts().empty());
}

TEST_F(ChatControllerTest, AFailedLinkRequestIsReportedAsStepMinusOne) {
  JoinMeeting();
  FakeMeetingReply refused;
  refused.code = 500;
  refused.ret_json.clear();
  server_.SetReply("rovoriv/chatRoom/linkAddr", refused);
  EXPECT_EQ((Texts{"-1/500"}), Enter(1));
  EXPECT_EQ(0, chat_standin::EnterCount());
}

TEST_F(ChatControllerTest, SentTextIsAcknowledgedAsJsonWithTheLastSendFlag) {
  JoinMeeting();
  EnterAndWaitForPoll();
  ASSERT_TRUE(WaitUntil([&] { return chat_standin::LastRoleNick() == "Me"; }));
  Reports acks;
  auto record = [&](int code, const std::string& json) {
    acks.Add(std::to_string(code) + " " + json);
  };
  OVRoomChatMessage first;
  first.text = "hello \xE4\xBD\xA0\xE5\xA5\xBD";
  first.extension["sendflag"] = "flag-1";
  chat_->sendMessage(first, record);
  ASSERT_TRUE(acks.WaitFor(1));
  OVRoomChatMessage second;
  second.text = "again";
  second.extension["SendFlag"] = "not the key";
  chat_->sendMessage(second, record);
  ASSERT_TRUE(acks.WaitFor(2));

  const Texts texts = acks.Texts();
  const std::string json = texts[0].substr(4);
  const int64_t time = Parse(json)["msgTime"].asInt64();
  EXPECT_GT(time, 0);
  EXPECT_EQ(
      "200 {\n\t\"content\" : \"hello \\u4f60\\u597d\",\n\t\"msgTime\" : " + std::to_string(time) +
          ",\n\t\"msgType\" : \"msg\",\n\t\"nickName\" : \"Me\",\n\t\"roomId\" : 7000,"
          "\n\t\"sendByme\" : true,\n\t\"sendFlag\" : \"flag-1\"\n}\n",
      texts[0]);
  const Json::Value again = Parse(texts[1].substr(4));
  EXPECT_EQ("again", again["content"].asString());
  EXPECT_EQ("flag-1", again["sendFlag"].asString());
  for (int64_t id : acks.ThreadIds()) EXPECT_EQ(obase::kThreadChatroomService, id);
  ASSERT_EQ(2u, server_.chat_rooms().Messages(kRoom).size());
  EXPECT_EQ(0, Parse(server_.chat_rooms().Messages(kRoom)[0])["type"].asInt());
}

TEST_F(ChatControllerTest, AnotherTypeCarriesTheTextAsBodyAndARobotAsAttachment) {
  JoinMeeting();
  EnterAndWaitForPoll();
  Reports acks;
  OVRoomChatMessage custom;
  custom.messageType = vok_chatroom::kVOKChatRoomMsgTypeCustom;
  custom.text = "{\"card\":1}";
  chat_->sendMessage(custom, [&](int code, const std::string&) { acks.Add(std::to_string(code)); });
  ASSERT_TRUE(acks.WaitFor(1));
  EXPECT_EQ("200", acks.Texts()[0]);
  const Json::Value sent = Parse(server_.chat_rooms().Messages(kRoom).at(0));
  EXPECT_EQ(100, sent["type"].asInt());
  EXPECT_EQ("{\"card\":1}", sent["body"].asString());
  EXPECT_EQ(vok::IMBotRobot().ToJsonString(), sent["attach"].asString());
}

TEST_F(ChatControllerTest, AMessageThatCannotBeMadeIsStillAcknowledgedWithAnError) {
  JoinMeeting();
  EnterAndWaitForPoll();
  Reports acks;
  auto record = [&](int code, const std::string& json) {
    EXPECT_TRUE(Parse(json).isObject());
    acks.Add(std::to_string(code));
  };
  OVRoomChatMessage bad;
  bad.text = "broken \xC3";
  chat_->sendMessage(bad, record);
  OVRoomChatMessage unknown;
  unknown.messageType = 42;
  unknown.text = "x";
  chat_->sendMessage(unknown, record);
  OVRoomChatMessage huge;
  huge.text.assign(vok_chatroom::ChatRoom::kMaxMessageBytes + 1, 'h');
  chat_->sendMessage(huge, record);
  ASSERT_TRUE(acks.WaitFor(3));
  EXPECT_EQ((Texts{"414", "414", "414"}), acks.Texts());
  EXPECT_TRUE(server_.chat_rooms().Messages(kRoom).empty());
}

TEST_F(ChatControllerTest, ReceivedTextReachesTheListenerAsJsonAndBadInputIsDropped) {
  JoinMeeting();
  EnterAndWaitForPoll();
  ov_testing::FakeChatRooms& rooms = server_.chat_rooms();
  const std::string huge(vok_chatroom::ChatRoom::kMaxMessageBytes + 1, 'a');
  rooms.QueueRawItem(kRoom, ItemText(R"("type":0,"fromNick":"Bad","attach":"\u00e9",)"
                                     R"("timetag":"not a number")"));
  rooms.QueueRawItem(kRoom,
                     "{\"kind\":\"msg\",\"msg\":{\"type\":0,\"fromNick\":\"x\xFF\","
                     "\"attach\":\"y\",\"timetag\":1}}");
  rooms.QueueRawItem(
      kRoom, ItemText(R"("type":0,"fromNick":"Big","attach":")" + huge + R"(","timetag":1)"));
  rooms.QueueRawItem(kRoom, ItemText(R"("type":77,"fromNick":"U","attach":"u","timetag":1)"));
  rooms.QueueRawItem(kRoom, ItemText(R"("fromNick":"NoType","attach":"n","timetag":1)"));
  rooms.QueueRawItem(kRoom, ItemText(R"("type":100,"fromNick":"Card","attach":"c","timetag":1)"));
  rooms.QueueRawItem(kRoom,
                     "{\"kind\":\"msg\",\"msg\":{\"type\":0,\"fromNick\":\"Other\","
                     "\"attach\":\"hi \\\"there\\\"\",\"timetag\":123}}");
  ASSERT_TRUE(listener_.reports.WaitFor(1));
  EXPECT_EQ(
      "200 {\n\t\"content\" : \"hi \\\"there\\\"\",\n\t\"msgTime\" : 123,\n\t\"msgType\" : "
      "\"msg\",\n\t\"nickName\" : \"Other\",\n\t\"roomId\" : 7000,\n\t\"sendByme\" : false,\n\t"
      "\"sendFlag\" : \"receive\"\n}\n",
      listener_.reports.Texts()[0]);
  EXPECT_EQ(obase::kThreadChatroomService, listener_.reports.ThreadIds()[0]);
  EXPECT_EQ(5, chat_standin::DroppedCount());
  EXPECT_EQ(1u, listener_.reports.Texts().size());
}

TEST_F(ChatControllerTest, TheRoomsExitAndLinkConditionReachTheListener) {
  JoinMeeting();
  EnterAndWaitForPoll();
  server_.chat_rooms().QueueRawItem(kRoom, R"({"kind":"link","condition":1})");
  ASSERT_TRUE(listener_.reports.WaitFor(1));
  server_.chat_rooms().Kick(kRoom, "fake-im-account", 200, 1);
  ASSERT_TRUE(listener_.reports.WaitFor(2));
  EXPECT_EQ((Texts{"link 1", "exit 200 1"}), listener_.reports.Texts());
  for (int64_t id : listener_.reports.ThreadIds()) EXPECT_EQ(obase::kThreadChatroomService, id);
  EXPECT_TRUE(server_.chat_rooms().Members(kRoom).empty());
}

TEST_F(ChatControllerTest, OwnLeaveEndsInAnExitAndTheServerForgetsTheMember) {
  JoinMeeting();
  EnterAndWaitForPoll();
  chat_->logoutChatroom();
  ASSERT_TRUE(listener_.reports.WaitFor(1));
  EXPECT_EQ((Texts{"exit 200 5"}), listener_.reports.Texts());
  EXPECT_TRUE(WaitUntil([&] { return server_.chat_rooms().Members(kRoom).empty(); }));
  // Sending outside the room is refused.
  Reports acks;
  chat_->sendMessage(OVRoomChatMessage(),
                     [&](int code, const std::string&) { acks.Add(std::to_string(code)); });
  ASSERT_TRUE(acks.WaitFor(1));
  EXPECT_EQ("1000", acks.Texts()[0]);
}

// A kit let go while in the meeting's chat room leaves the room, as the chat-room SDK outlives
// it: the member is gone from the room and the next kit enters it again.
TEST_F(ChatControllerTest, AKitLetGoInTheChatRoomLeavesItAndTheNextKitEntersIt) {
  JoinMeeting();
  EnterAndWaitForPoll();
  createOVConvena()->release();
  destroyOVConvena();
  EXPECT_TRUE(WaitUntil([&] { return server_.chat_rooms().Members(kRoom).empty(); }));
  EXPECT_TRUE(listener_.reports.Texts().empty());  // the host let it go: nothing is told

  OpenKit();
  chat_ = static_cast<OVRoomChatController*>(room_->getChatController());
  ASSERT_TRUE(chat_->init());
  life_.reports.Clear();
  progress_.Clear();
  JoinMeeting();
  EnterAndWaitForPoll();
}

// The chat-room SDK outlives the kit and keeps the last kit's callbacks until the next kit
// registers its own: an event that comes while the next kit has set its hand-off function but not
// yet its callbacks runs the last kit's callback on the next kit's thread 4, and it must do
// nothing (the last controller is gone).
TEST_F(ChatControllerTest, TheLastKitsCallbackHandedOnByTheNextKitDoesNothing) {
  JoinMeeting();
  EnterAndWaitForPoll();
  createOVConvena()->release();
  destroyOVConvena();
  ASSERT_TRUE(WaitUntil([&] { return server_.chat_rooms().Members(kRoom).empty(); }));

  chat_standin::RunAfterNextCallbackFunction([] {
    const int handed_on = chat_standin::HandedOnCount();
    chat_standin::InjectLinkCondition(kRoom, 1);
    // Handed on with the last kit's link callback before this init registers the next one.
    EXPECT_TRUE(WaitUntil([&] { return chat_standin::HandedOnCount() > handed_on; }));
  });
  OpenKit();
  chat_ = static_cast<OVRoomChatController*>(room_->getChatController());
  ASSERT_TRUE(chat_->init());
  ChatListener next_listener;
  chat_->setListener(&next_listener);
  life_.reports.Clear();
  progress_.Clear();
  // Thread 4 runs the entry's steps after the handed-on callback.
  JoinMeeting();
  EnterAndWaitForPoll();
  chat_->removeListener(&next_listener);
  EXPECT_TRUE(next_listener.reports.Texts().empty());
  EXPECT_TRUE(listener_.reports.Texts().empty());
}

// The link-address reply runs on the transfer thread, which outlives the kit: a let-go waits for
// it, and the meeting service that owns the controller goes only once the reply returned.
TEST_F(ChatControllerTest, ALetGoWaitsForTheLinkAddressReplyOnTheTransferThread) {
  JoinMeeting();
  ExpectTheLetGoWaitsForAHeldRun(
      [] { return KitMeetingService(); },
      // The link-address reply's run, not one of the meeting service's on a thread the
      // release joins before it lets the service go.
      [this] {
        return std::string(base::PlatformThread::GetName()) ==
                   net::URLSessionManager::kThreadName &&
               !server_.RequestsFor("rovoriv/chatRoom/linkAddr").empty();
      },
      [this] {
        chat_->loginChatroom([this](int step, int code) {
          progress_.Add(std::to_string(step) + "/" + std::to_string(code));
        });
      },
      [] { destroyOVConvena(); });

  OpenKit();
  chat_ = static_cast<OVRoomChatController*>(room_->getChatController());
  ASSERT_TRUE(chat_->init());
}

// The entry's steps the SDK hands on while thread 4 is busy are queued there. Held behind a task
// until the kit began to let go of the meeting service, which owns the controller and thread 4,
// they run while the let-go still waits (for a reference the test holds) and do nothing: the
// entry's last step sends no nickname to the room. Then the service goes, thread 4 with it.
TEST_F(ChatControllerTest, CallbacksQueuedBeforeTheLetGoAndRunAfterItDoNothing) {
  JoinMeeting();
  const std::string base = server_.BaseUrl().substr(0, server_.BaseUrl().size() - 1);
  server_.SetHandler("/chatroom/enter", [&](const ov_testing::RecordedHttpRequest& request) {
    FakeMeetingReply reply;
    reply.use_raw_body = true;
    reply.raw_body = server_.chat_rooms().Answer(request, base);
    reply.transport.hold = true;
    return reply;
  });
  std::shared_ptr<RovorivService> meeting = KitMeetingService();
  ASSERT_NE(nullptr, meeting);
  const std::shared_ptr<Lending> lending = meeting->lending();
  chat_->loginChatroom([this](int step, int code) {
    progress_.Add(std::to_string(step) + "/" + std::to_string(code));
  });
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  // Shared with the tasks on thread 4, which may outlive a failed test.
  const auto holding = std::make_shared<std::atomic<bool>>(false);
  const auto passed = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(obase::ThreadManager::PostTask(obase::kThreadChatroomService, [holding, lending] {
    *holding = true;
    WaitUntil([&] { return lending->withdrawn(); });
  }));
  ASSERT_TRUE(WaitUntil([&] { return holding->load(); }));
  const int handed_on = chat_standin::HandedOnCount();
  server_.transport().ReleaseHeld(1);
  ASSERT_TRUE(WaitUntil([&] { return chat_standin::HandedOnCount() >= handed_on + 5; }));
  ASSERT_TRUE(
      obase::ThreadManager::PostTask(obase::kThreadChatroomService, [passed] { *passed = true; }));
  std::thread letting_go([] {
    createOVConvena()->release();
    destroyOVConvena();
  });
  EXPECT_TRUE(WaitUntil([&] { return passed->load(); }));
  EXPECT_TRUE(lending->withdrawn());
  EXPECT_EQ("", chat_standin::LastRoleNick()) << "the entry's last step ran after the let-go";
  EXPECT_EQ(Texts(), progress_.Texts());
  meeting.reset();
  letting_go.join();

  OpenKit();
  chat_ = static_cast<OVRoomChatController*>(room_->getChatController());
  ASSERT_TRUE(chat_->init());
}

TEST_F(ChatControllerTest, RefusedEntriesAreRetriedWithBackOffUntilOneIsLetIn) {
  JoinMeeting();
  server_.chat_rooms().RefuseEnter(500, 2);
  // Only the last step 5 is reported: the refusals are retried quietly.
  const Texts expected{"1/200", "2/200", "3/200", "4/200", "1/200", "2/200", "3/200",
                       "4/200", "1/200", "2/200", "3/200", "4/200", "5/200"};
  EXPECT_EQ(expected, Enter(expected.size()));
  EXPECT_EQ(3, chat_standin::EnterCount());
  EXPECT_EQ(3u, server_.RequestsFor("rovoriv/chatRoom/linkAddr").size());
  EXPECT_TRUE(WaitUntil(
      [&] { return server_.chat_rooms().Members(kRoom) == std::vector<std::string>{"Me"}; }));
}

TEST_F(ChatControllerTest, RetriesStopAtTheCapWithAReportAndALeave) {
  JoinMeeting();
  server_.chat_rooms().RefuseEnter(503, 100);
  chat_->loginChatroom([this](int step, int code) {
    if (step == 5) progress_.Add(std::to_string(step) + "/" + std::to_string(code));
  });
  ASSERT_TRUE(progress_.WaitFor(1));
  EXPECT_EQ((Texts{"5/503"}), progress_.Texts());
  EXPECT_EQ(5, chat_standin::EnterCount());
  // A new entry from the host starts a fresh count.
  server_.chat_rooms().RefuseEnter(503, 0);
  progress_.Clear();
  EnterAndWaitForPoll();
  EXPECT_EQ(6, chat_standin::EnterCount());
}

TEST_F(ChatControllerTest, ALeaveCancelsAPendingRetry) {
  JoinMeeting();
  chat_->setRetryDelaysMs({60000});
  server_.chat_rooms().RefuseEnter(500, 1);
  EXPECT_EQ((Texts{"1/200", "2/200", "3/200", "4/200"}), Enter(4));
  chat_->logoutChatroom();
  // A fresh road enters at once; the cancelled retry would have made a second entry.
  server_.chat_rooms().RefuseEnter(500, 0);
  progress_.Clear();
  EnterAndWaitForPoll();
  EXPECT_EQ(2, chat_standin::EnterCount());
}

TEST_F(ChatControllerTest, AnEntryThatCannotStartIsReportedAndLeft) {
  JoinMeeting();
  chat_standin::RefuseNextEnter();
  EXPECT_EQ((Texts{"3/-1"}), Enter(1));
  EXPECT_EQ(1, chat_standin::EnterCount());
}

TEST_F(ChatControllerTest, Code10001AfterALeaveEntersWithTheImEntryData) {
  JoinMeeting();
  std::atomic<int> entries{0};
  const std::string base = server_.BaseUrl().substr(0, server_.BaseUrl().size() - 1);
  server_.SetHandler("/chatroom/enter", [&](const ov_testing::RecordedHttpRequest& request) {
    FakeMeetingReply reply;
    reply.use_raw_body = true;
    if (entries++ == 0) {
      reply.raw_body = R"({"code":10001})";
      reply.transport.hold = true;
    } else {
      reply.raw_body = server_.chat_rooms().Answer(request, base);
    }
    return reply;
  });
  chat_->loginChatroom([this](int step, int code) {
    progress_.Add(std::to_string(step) + "/" + std::to_string(code));
  });
  ASSERT_TRUE(server_.transport().WaitForHeld(1));
  chat_->logoutChatroom();
  server_.transport().ReleaseHeld(1);
  ASSERT_TRUE(server_.chat_rooms().WaitForPolls(kRoom, 1));
  const chat_standin::EnterRecord entry = chat_standin::LastEnter();
  EXPECT_EQ("chat-fake-im-account", entry.token);
  EXPECT_EQ("Me", entry.nick);
  EXPECT_EQ((std::vector<std::string>{"Me"}), server_.chat_rooms().Members(kRoom));
  // The room is the one the data was asked for: a message goes there.
  Reports acks;
  OVRoomChatMessage message;
  message.text = "via entry data";
  chat_->sendMessage(message,
                     [&](int code, const std::string&) { acks.Add(std::to_string(code)); });
  ASSERT_TRUE(acks.WaitFor(1));
  EXPECT_EQ("200", acks.Texts()[0]);
}

TEST_F(ChatControllerTest, ReloginDropsTheHostsProgressCallback) {
  JoinMeeting();
  EnterAndWaitForPoll();
  ASSERT_TRUE(WaitUntil([&] { return chat_standin::LastRoleNick() == "Me"; }));
  chat_standin::Reset();
  chat_->reloginChatroom();
  // The role update follows the step-5 report of the second entry.
  ASSERT_TRUE(WaitUntil([&] { return chat_standin::LastRoleNick() == "Me"; }));
  EXPECT_EQ(1, chat_standin::EnterCount());
  EXPECT_EQ(5u, progress_.Texts().size());
}

struct NegotiationCase {
  const char* config;
  bool read;
  const char* json;
};

TEST(ChatroomNegotiationTest, OnlyPresentSettingsOfTheRightTypeGoIn) {
  const NegotiationCase cases[] = {
      {R"({"comm_enca":1})", true, "{\"public_config\":{\"comm_enca\":1}}\n"},
      {R"({"nego_key_enca_key_parta":"a","nego_key_enca_key_partb":"b",
           "nego_key_enca_key_version":2,"hand_shake_type":1,"nego_key_neca":3,"comm_enca":4,
           "rovoriv":{"serverUrl":"https://x/"}})",
       true,
       "{\"private_config\":{\"nego_key_enca_key_parta\":\"a\",\"nego_key_enca_key_partb\":\"b\","
       "\"nego_key_enca_key_version\":2},\"public_config\":{\"comm_enca\":4,"
       "\"hand_shake_type\":1,\"nego_key_neca\":3}}\n"},
      {R"({"nego_key_enca_key_parta":7,"comm_enca":"1"})", false, ""},
      {R"({"nego_key_enca_key_parta":"k","comm_enca":"1"})", true,
       "{\"private_config\":{\"nego_key_enca_key_parta\":\"k\"}}\n"},
      {R"({"rovoriv":{}})", false, ""},
      {"not json", false, ""},
  };
  ov_testing::TempDir dir;
  for (const NegotiationCase& c : cases) {
    const std::string path = dir.Child("server.config");
    std::ofstream(path, std::ios::trunc) << c.config;
    std::string json;
    EXPECT_EQ(c.read, ReadChatroomNegotiation(path, &json)) << c.config;
    EXPECT_EQ(c.json, json) << c.config;
  }
  std::string json;
  EXPECT_FALSE(ReadChatroomNegotiation(dir.Child("missing.config"), &json));
}

}  // namespace
}  // namespace ovroom
