// The pre-room service end to end against the fake meeting server: scheduled meetings with the
// kept list, the server's list updates, the re-sync after the command channel reconnects, and
// the controllers it owns.
#include "services/pre_room_service.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "meeting_test_support.h"

namespace ovroom {
namespace {

using ov_testing::WaitUntil;

// The tests turn asynchronous service calls into short texts and compare those. List() and
// CodeOf() start a call, block until its completion has run and return "code message ids" or "code
// message", while ListListener records the lists that come without a caller waiting for them.
// Ids() supplies the ids, joined by commas in list order and empty for an empty list. The fake
// server holds the meetings, can be told to refuse a path and keeps the requests, so what was sent
// can be checked too. Tests that push commands log in and wait for a poll first.
std::string Ids(const std::list<RoomItem>& items) {
  std::string ids;
  for (const RoomItem& item : items)
    ids += (ids.empty() ? "" : ",") + std::to_string(item.rovorivUniqueId);
  return ids;
}

ov_testing::FakeMeetingReply Refusal(int code, const std::string& msg) {
  ov_testing::FakeMeetingReply reply;
  reply.code = code;
  reply.msg = msg;
  return reply;
}

class ListListener : public IOVPreRoomServiceListener {
 public:
  void reservedSlot() override {}
  void onRoomListChanged(const std::list<RoomItem>& items) override { reports.Add(Ids(items)); }
  Reports reports;
};

class PreRoomServiceTest : public MeetingKitTest {
 protected:
  // The cast reaches the concrete class, because tests call onChannelReconnect() on it directly.
  // The service is fetched anew at every call, so no test keeps a pointer here across a release.
  OVPreRoomService* PreRoom() {
    return static_cast<OVPreRoomService*>(createOVConvena()->getPreRoomService());
  }
  // "code message ids" of one list call.
  std::string List(std::list<int> statuses) {
    // The completion captures this local by reference, so the function has to wait for it before
    // returning.
    Reports done;
    PreRoom()->getRoomList(statuses,
                           [&](int code, const std::string& msg, const std::list<RoomItem>& items) {
                             done.Add(std::to_string(code) + " " + msg + " " + Ids(items));
                           });
    EXPECT_TRUE(done.WaitFor(1));
    EXPECT_EQ(done.ThreadIds().at(0), obase::kThreadPreRovoriv);
    return done.Texts().at(0);
  }
  // Joins the statuses of one list request without a separator, so 0, 1 and 3 read "013"; that is
  // unambiguous only for single digits. The index counts the list requests from 0, re-syncs
  // included.
  std::string StatusListSent(size_t index) {
    Json::Value body;
    Json::Reader().parse(server_.RequestsFor("rovoriv/schedule/list").at(index).body, body);
    std::string text;
    for (const Json::Value& status : body["statusList"]) text += std::to_string(status.asInt());
    return text;
  }
  // The caller passes a function that starts the operation with the completion it is given, so
  // edit and cancel share one wait. Unlike List(), this does not check the completion's thread.
  std::string CodeOf(const std::function<void(const PreRoomCompletion&)>& call) {
    Reports done;
    call([&](int code, const std::string& msg) { done.Add(std::to_string(code) + " " + msg); });
    EXPECT_TRUE(done.WaitFor(1));
    return done.Texts().at(0);
  }
  void TearDown() override {
    // The listeners are locals of the test bodies, so the service must not keep a pointer to one.
    // The argument does not matter: removeListener() clears the listener whatever it is given.
    if (OVPreRoomService* pre_room = PreRoom()) pre_room->removeListener(nullptr);
    MeetingKitTest::TearDown();
  }
};

// The third case shows the whole treatment: 5, 2, 2, 7, 0 goes out as 0, 1, 2, 5. The missing 1 is
// added, the second 2 and the 7 are dropped, and the rest is sorted.
TEST_F(PreRoomServiceTest, TheListAlwaysAsksForStatuses0And1) {
  const struct {
    std::list<int> statuses;
    const char* sent;
  } cases[] = {{{}, "01"}, {{3}, "013"}, {{5, 2, 2, 7, 0}, "0125"}};
  size_t index = 0;
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.sent);
    List(entry.statuses);
    EXPECT_EQ(StatusListSent(index++), entry.sent);
  }
}

TEST_F(PreRoomServiceTest, ScheduleEditCancelAndListKeepTheCache) {
  LogIn();
  EXPECT_EQ(List({}), "200 success 500");
  RoomItem kept;
  // getRoomItem() reads only the kept list: 0 means found and copied into the argument, -2 means
  // no such id there.
  ASSERT_EQ(0, PreRoom()->getRoomItem(500, kept));
  EXPECT_EQ(kept.subject, "Fake meeting");

  RoomItem item;
  item.subject = "Weekly";
  // The times do not fit in 32 bits, so the comparison after scheduling also catches a narrowing
  // on the way.
  item.startTime = 1800000000000;
  item.endTime = 1800003600000;
  Reports scheduled;
  PreRoom()->scheduleRoom(item, [&](int code, const std::string&, const RoomItem& stored) {
    scheduled.Add(std::to_string(code) + " " + std::to_string(stored.rovorivUniqueId));
  });
  ASSERT_TRUE(scheduled.WaitFor(1));
  EXPECT_EQ(scheduled.Texts()[0], "200 1001");
  // No list was asked for since the schedule, so the new record can only have come from the
  // schedule's own answer.
  ASSERT_EQ(0, PreRoom()->getRoomItem(1001, kept));
  EXPECT_EQ(kept.subject, "Weekly");
  EXPECT_EQ(kept.startTime, 1800000000000);

  // An edit reaches the cache only with the next list.
  item.rovorivUniqueId = 1001;
  item.subject = "Weekly, moved";
  EXPECT_EQ(CodeOf([&](const PreRoomCompletion& done) { PreRoom()->editRoom(item, done); }),
            "200 success");
  ASSERT_EQ(0, PreRoom()->getRoomItem(1001, kept));
  EXPECT_EQ(kept.subject, "Weekly");
  EXPECT_EQ(List({}), "200 success 500,1001");
  ASSERT_EQ(0, PreRoom()->getRoomItem(1001, kept));
  EXPECT_EQ(kept.subject, "Weekly, moved");

  EXPECT_EQ(CodeOf([&](const PreRoomCompletion& done) { PreRoom()->cancelRoom(1001, done); }),
            "200 success");
  EXPECT_EQ(-2, PreRoom()->getRoomItem(1001, kept));
  // A cancel the server refuses leaves the cache alone.
  EXPECT_EQ(CodeOf([&](const PreRoomCompletion& done) { PreRoom()->cancelRoom(500, done); }),
            "200 success");
  EXPECT_EQ(CodeOf([&](const PreRoomCompletion& done) { PreRoom()->cancelRoom(42, done); }),
            "404 no such meeting");
  // The cancelled meetings are status 4: listed only when asked for.
  EXPECT_EQ(List({}), "200 success ");
  EXPECT_EQ(List({4}), "200 success 500,1001");
}

TEST_F(PreRoomServiceTest, AFailedScheduleKeepsTheCacheAndGivesADefaultRecord) {
  server_.SetReply("rovoriv/schedule/create", Refusal(2000, "refused"));
  Reports scheduled;
  PreRoom()->scheduleRoom(RoomItem(), [&](int code, const std::string& msg, const RoomItem& item) {
    scheduled.Add(std::to_string(code) + " " + msg + " " + std::to_string(item.rovorivUniqueId));
  });
  ASSERT_TRUE(scheduled.WaitFor(1));
  EXPECT_EQ(scheduled.Texts()[0], "2000 refused 0");
  RoomItem none;
  // The default record handed to the completion has id 0; finding nothing under 0 shows that it
  // was not stored.
  EXPECT_EQ(-2, PreRoom()->getRoomItem(0, none));
}

TEST_F(PreRoomServiceTest, AFailedListGivesTheKeptListToTheListenerAndTheCompletion) {
  ListListener listener;
  PreRoom()->setListener(&listener);
  // Fills the kept list with meeting 500, which the refused list below then has to hand out.
  EXPECT_EQ(List({}), "200 success 500");
  EXPECT_EQ(listener.reports.Texts().size(), 0u);  // a successful list goes to the caller only
  server_.SetReply("rovoriv/schedule/list", Refusal(503, "busy"));
  EXPECT_EQ(List({}), "503 busy 500");
  // The listener is waited for separately, so the test does not depend on whether it or the
  // completion is called first.
  ASSERT_TRUE(listener.reports.WaitFor(1));
  EXPECT_EQ(listener.reports.Texts()[0], "500");
  EXPECT_EQ(listener.reports.ThreadIds()[0], obase::kThreadPreRovoriv);
}

TEST_F(PreRoomServiceTest, AnExpiredTokenOnTheListLogsOutAndStillAnswersTheCaller) {
  LogIn();
  EXPECT_EQ(List({}), "200 success 500");
  server_.SetReply("rovoriv/schedule/list", Refusal(401, "expired"));
  EXPECT_EQ(List({}), "401 expired 500");
  // The logout may still be under way when the completion has run, hence the wait. The kick is
  // then searched for among the reports instead of being expected at a fixed place.
  ASSERT_TRUE(WaitUntil([&] { return auth_->getLoginState() == kLoginStateIdle; }));
  const Texts kicks = kicks_.reports.Texts();
  EXPECT_NE(std::find(kicks.begin(), kicks.end(), "kicked"), kicks.end());
}

// Follows four list requests: the caller's with status 3, a re-sync that fails, the caller's
// again, and a re-sync that succeeds. The completions get the first and third answers, the
// listener hears of the second and fourth.
TEST_F(PreRoomServiceTest, AReconnectListsAgainForTheListenerAndNeverSwallowsACompletion) {
  LogIn();
  ListListener listener;
  PreRoom()->setListener(&listener);
  EXPECT_EQ(List({3}), "200 success 500");
  ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));

  // A re-sync that fails gives the listener the kept list.
  server_.SetReply("rovoriv/schedule/list", Refusal(503, "busy"));
  server_.PushRelogin("fake-im-account", 200, 3);
  ASSERT_TRUE(listener.reports.WaitFor(1));
  EXPECT_EQ(StatusListSent(1), "013");  // the remembered statuses
  // The caller's next list still reaches its completion.
  server_.ResetReplies();
  // Seeding replaces the default meeting, so "7" can only come from a fresh answer and "500" only
  // from the older kept list.
  server_.SeedMeeting(R"({"rovorivUniqueId":7,"subject":"Seeded","status":1})");
  EXPECT_EQ(List({}), "200 success 7");
  // Still one report: the caller's list succeeded, so it was not passed to the listener as a
  // re-sync's answer would be.
  EXPECT_EQ(listener.reports.Texts().size(), 1u);

  // A re-sync that succeeds goes to the listener.
  ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  server_.PushRelogin("fake-im-account", 200, 3);
  ASSERT_TRUE(listener.reports.WaitFor(2));
  EXPECT_EQ(listener.reports.Texts(), (Texts{"500", "7"}));
  EXPECT_EQ(server_.RequestsFor("rovoriv/schedule/list").size(), 4u);
  // A failed re-login asks for nothing.
  PreRoom()->onChannelReconnect(false, 10408);
  EXPECT_EQ(server_.RequestsFor("rovoriv/schedule/list").size(), 4u);
}

TEST_F(PreRoomServiceTest, AReconnectWhileLoggedOutAsksForNothing) {
  PreRoom()->onChannelReconnect(true, 10200);
  List({});
  // The one request is that of List() itself; a re-sync from the reconnect would have made it two.
  EXPECT_EQ(server_.RequestsFor("rovoriv/schedule/list").size(), 1u);
}

TEST_F(PreRoomServiceTest, ListUpdatesReachTheListenerAndLeaveTheCache) {
  LogIn();
  ListListener listener;
  PreRoom()->setListener(&listener);
  ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  // Sent ahead of the list update, so a report caused by this command would come before "77" and
  // fail the comparison below.
  server_.PushCommand(100, 0, R"({"oper_user":"","mute_audio":3})");  // not for this service
  server_.PushCommand(110, 0, R"({"rovorivList":[{"rovorivUniqueId":77,"subject":"Pushed"}]})");
  ASSERT_TRUE(listener.reports.WaitFor(1));
  EXPECT_EQ(listener.reports.Texts(), Texts{"77"});
  EXPECT_EQ(listener.reports.ThreadIds()[0], obase::kThreadPreRovoriv);
  RoomItem item;
  // Id 77 was told to the listener but is not kept, so a pushed list does not replace what
  // getRoomItem() reads.
  EXPECT_EQ(-2, PreRoom()->getRoomItem(77, item));

  // The fake server pushes the list after each change, as the meeting server does.
  PreRoom()->scheduleRoom(RoomItem(), nullptr);
  ASSERT_TRUE(listener.reports.WaitFor(2));
  EXPECT_EQ(listener.reports.Texts()[1], "500,1001");

  PreRoom()->removeListener(&listener + 1);  // any pointer clears it
  server_.PushCommand(110, 0, R"({"rovorivList":[]})");
  PreRoom()->scheduleRoom(RoomItem(), nullptr);
  // Three meetings are the default 500, 1001 and the one just scheduled. Waiting for the third
  // shows that the server took the change before the reports are counted; they stay at the two
  // from before the removal.
  ASSERT_TRUE(WaitUntil([&] { return server_.ScheduledMeetings().size() == 3; }));
  EXPECT_EQ(listener.reports.Texts().size(), 2u);
}

// One thread reads id 7 in a loop while twenty lists replace the kept one. A read counts only if
// the id is found and the subject is complete, and reads before the first list find nothing, so
// the test can ask only for more than zero.
TEST_F(PreRoomServiceTest, TheCacheIsReadWhileListsReplaceIt) {
  server_.SeedMeeting(R"({"rovorivUniqueId":7,"subject":"Seeded","status":1})");
  std::atomic<bool> done{false};
  std::atomic<int> found{0};
  std::thread reader([&] {
    RoomItem item;
    while (!done) found += PreRoom()->getRoomItem(7, item) == 0 && item.subject == "Seeded";
  });
  // EXPECT rather than ASSERT, because a fatal failure would return before the join, and
  // destroying a thread that is still joinable terminates the process.
  for (int round = 0; round < 20; ++round) EXPECT_EQ(List({}), "200 success 7");
  // Has to be set before the join, or the reader would never leave its loop.
  done = true;
  reader.join();
  EXPECT_GT(found.load(), 0);
}

TEST_F(PreRoomServiceTest, NoListenerCallFollowsTheRelease) {
  LogIn();
  ListListener listener;
  PreRoom()->setListener(&listener);
  ASSERT_TRUE(server_.WaitForPoll("fake-im-account"));
  for (int push = 0; push < 20; ++push) server_.PushCommand(110, 0, R"({"rovorivList":[]})");
  // Makes sure that delivery has begun, so the release falls among the updates and not ahead of
  // them.
  ASSERT_TRUE(listener.reports.WaitFor(1));
  createOVConvena()->release();  // the service goes while updates still arrive
  // Its thread is gone with it: nothing posted for the listener can run any more.
  EXPECT_FALSE(obase::ThreadManager::PostTask(obase::kThreadPreRovoriv, [] {}));
  // Only an upper bound of one report per push: how many were delivered before the release depends
  // on timing.
  EXPECT_LE(listener.reports.Texts().size(), 20u);
}

TEST_F(PreRoomServiceTest, ControllersAreMadeOnceAndTheUploadReportsItsUrl) {
  OVPreRoomService* pre_room = PreRoom();
  EXPECT_EQ(pre_room->getAudioController(), pre_room->getAudioController());
  EXPECT_EQ(pre_room->getVideoController(), pre_room->getVideoController());
  // Two null pointers would also compare equal, so the controller is checked for null as well.
  EXPECT_NE(pre_room->getAudioController(), nullptr);
  EXPECT_EQ(pre_room->getBeautyController(), pre_room->getBeautyController());
  EXPECT_NE(pre_room->getBeautyController(), nullptr);

  LogIn();
  const std::string file = data_.Child("agenda.txt");
  ASSERT_TRUE(ov_testing::WriteFile(file, "agenda"));
  Reports uploaded;
  pre_room->uploadFile(7, file,
                       [&](int code, const std::string&, const int& tag, const std::string& url) {
                         uploaded.Add(std::to_string(code) + " " + std::to_string(tag) + " " + url);
                       });
  ASSERT_TRUE(uploaded.WaitFor(1));
  // find() giving 0 means that the text starts with this prefix: code 200, the caller's tag 7
  // handed back, then the server's file path. The rest of the URL is left open.
  EXPECT_EQ(uploaded.Texts()[0].find("200 7 " + server_.BaseUrl() + "depo/files/"), 0u);
}

}  // namespace
}  // namespace ovroom
