#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extension/thread/framework_thread.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "http/http_json.h"
#include "manager/channel_controller.h"
#include "posted_before.h"
#include "testing/fake_meeting_server.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"
#include "thread_reports.h"
#include "vok/vok_standin_control.h"

namespace ovroom {
namespace {

// Expectations compare this text, so flag and code are checked together: Result(false, 10408)
// gives "failed 10408".
std::string Result(bool success, unsigned code) {
  return (success ? "ok " : "failed ") + std::to_string(code);
}

class CommandChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vok::standin::SetLocalSession(true);
    ASSERT_TRUE(channel()->init(data_.path(), 0, false));
  }
  void TearDown() override {
    channel()->release();
    // The hooks a test sets capture the fixture, while the channel lives on after it, so they must
    // not stay behind.
    channel()->setKickoutHook(nullptr);
    channel()->setDisconnectHook(nullptr);
    vok::standin::SetLocalSession(false);
    // Also undoes a hold left by a test that stopped at a failed assertion between holding the
    // logout and letting it go.
    vok::standin::HoldLogout(false);
    CommandChannel::SetPreviousSessionWaitForTesting(std::chrono::milliseconds(0));
  }
  static CommandChannel* channel() { return CommandChannel::GetInstance(); }

  // The prefix is captured by value because the callback runs after this call has returned. It
  // tells start and stop results apart in the one list.
  CommandChannel::ChannelCallback Record(const std::string& prefix) {
    return [this, prefix](bool success, unsigned code) {
      reports_.Add(prefix + Result(success, code));
    };
  }
  // Leaves exactly one report, at index 0, which is why the tests that call this wait for 2 next
  // and read index 1.
  void Start() {
    ASSERT_TRUE(channel()->channelStart("im-app", "im-1", "im-token", Record("start ")));
    ASSERT_TRUE(reports_.WaitFor(1));
    ASSERT_EQ(reports_.Texts().back(), "start ok 10200");
  }

  ov_testing::TempDir data_;
  Reports reports_;
};

TEST_F(CommandChannelTest, StartWithAnEmptyTextOrBeforeInitIsRefusedWithoutACallback) {
  EXPECT_FALSE(channel()->channelStart("im-app", "im-1", "", Record("")));
  EXPECT_FALSE(channel()->channelStart("", "im-1", "t", Record("")));
  // TearDown releases once more, so releasing a channel already released has to be harmless.
  channel()->release();
  EXPECT_FALSE(channel()->channelStart("im-app", "im-1", "t", Record("")));
  EXPECT_FALSE(reports_.WaitFor(1, 50));
}

TEST_F(CommandChannelTest, LoginSucceedsWith10200AndFailsWith10000PlusTheCode) {
  Start();
  EXPECT_NE(reports_.Callers()[0], std::this_thread::get_id());
  ASSERT_TRUE(channel()->channelStop(Record("stop ")));
  ASSERT_TRUE(reports_.WaitFor(2));
  EXPECT_EQ(reports_.Texts()[1], "stop ok 10200");

  // The refused login is still an accepted start: channelStart returns true and the failure comes
  // only through the callback, as 10000 + 408 = 10408.
  vok::standin::RefuseNextLogin(408);
  ASSERT_TRUE(channel()->channelStart("im-app", "im-1", "im-token", Record("start ")));
  ASSERT_TRUE(reports_.WaitFor(3));
  EXPECT_EQ(reports_.Texts()[2], "start failed 10408");
}

TEST_F(CommandChannelTest, SecondStopBeforeTheFirstResultDoesNothing) {
  Start();
  // Without the hold the first logout could finish before the second stop is called, and that stop
  // would no longer meet one in progress.
  vok::standin::HoldLogout(true);
  EXPECT_TRUE(channel()->channelStop(Record("stop1 ")));
  EXPECT_FALSE(channel()->channelStop(Record("stop2 ")));
  vok::standin::HoldLogout(false);
  ASSERT_TRUE(reports_.WaitFor(2));
  // A third report could only be stop2's: a stop that returned false must never call back.
  EXPECT_FALSE(reports_.WaitFor(3, 50));
  EXPECT_EQ(reports_.Texts()[1], "stop1 ok 10200");
}

TEST_F(CommandChannelTest, StartRightAfterStopWaitsForTheLogoutThenLogsIn) {
  Start();
  vok::standin::HoldLogout(true);
  ASSERT_TRUE(channel()->channelStop(Record("stop ")));
  // The logout has to be let go from another thread, because this one is blocked inside
  // channelStart. The yield only makes it likelier that the start is already waiting; in either
  // order the stop must report before the start.
  std::thread releaser([] {
    std::this_thread::yield();
    vok::standin::HoldLogout(false);
  });
  EXPECT_TRUE(channel()->channelStart("im-app", "im-1", "im-token", Record("start ")));
  releaser.join();
  ASSERT_TRUE(reports_.WaitFor(3));
  EXPECT_EQ(reports_.Texts()[1], "stop ok 10200");
  EXPECT_EQ(reports_.Texts()[2], "start ok 10200");
}

TEST_F(CommandChannelTest, StartGivesUpWhenTheEarlierSessionDoesNotEndInTime) {
  // Shortens the wait so the test needn't sit through the usual one; TearDown sets it back to 0.
  CommandChannel::SetPreviousSessionWaitForTesting(std::chrono::milliseconds(100));
  Start();
  vok::standin::HoldLogout(true);
  ASSERT_TRUE(channel()->channelStop(Record("stop ")));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(channel()->channelStart("im-app", "im-1", "im-token", Record("start ")));
  // Only the lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
  vok::standin::HoldLogout(false);
  ASSERT_TRUE(reports_.WaitFor(2));
  EXPECT_FALSE(reports_.WaitFor(3, 50));  // the refused start never reports
}

TEST_F(CommandChannelTest, PushedCommandsReachEveryCallbackOnThreadFive) {
  auto first = channel()->addCommandCallback(
      [this](InRoomControlType type, int subType, const std::string& content) {
        reports_.Add("a " + std::to_string(type) + "/" + std::to_string(subType) + " " + content);
      });
  auto second =
      channel()->addCommandCallback([this](InRoomControlType type, int, const std::string&) {
        reports_.Add("b " + std::to_string(type));
      });
  Start();
  vok::standin::InjectPush("server", R"({"type":"100"})");  // not a number: dropped
  vok::standin::InjectPush("server", R"({"type":-1})");     // negative: dropped
  vok::standin::InjectPush("server", "not json");           // dropped
  vok::standin::InjectPush("server", R"({"type":100,"data":{"mute_audio":2}})");
  // One start report plus one line from each of the two callbacks. Had a dropped push got through,
  // it would have come first and taken index 1.
  ASSERT_TRUE(reports_.WaitFor(3));
  const auto texts = reports_.Texts();
  Json::Value data;
  data["mute_audio"] = 2;
  // The push carries no subType, which arrives as 0, and its data is written out again in styled
  // form, so the raw text would not match.
  const std::string expected_a = "a 100/0 " + WriteStyledJson(data);
  // Either callback may be called first; the order between them is not promised.
  EXPECT_TRUE((texts[1] == expected_a && texts[2] == "b 100") ||
              (texts[2] == expected_a && texts[1] == "b 100"));
  EXPECT_EQ(reports_.ThreadIds()[1], 5);
  EXPECT_EQ(reports_.ThreadIds()[2], 5);
  first();
  first();  // twice is harmless
  second();
  vok::standin::InjectPush("server", R"({"type":110,"subType":3,"data":{}})");
  EXPECT_FALSE(reports_.WaitFor(4, 100));
}

// A command the SDK delivered before the channel's release belongs to the session released: it is
// dropped where it runs, even when it runs after the release (thread 5 busy meanwhile), while one
// delivered after the release is handed on.
TEST_F(CommandChannelTest, ACommandDeliveredBeforeAReleaseIsDroppedThoughItRunsAfterIt) {
  auto unregister =
      channel()->addCommandCallback([this](InRoomControlType type, int, const std::string&) {
        reports_.Add("command " + std::to_string(type));
      });
  // Occupies thread 5 so that both commands queue behind this task. Command 100 then runs after
  // the release and the new init, just as 101 does, and only the moment of delivery tells them
  // apart.
  std::atomic<bool> busy{false};
  std::atomic<bool> go_on{false};
  obase::ThreadManager::PostTask(obase::kThreadCommandChannel, [&] {
    busy = true;
    EXPECT_TRUE(ov_testing::WaitUntil([&] { return go_on.load(); }));
  });
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return busy.load(); }));
  channel()->onReceivedCommand("server", R"({"type":100})", 0);
  channel()->release();
  ASSERT_TRUE(channel()->init(data_.path(), 0, false));
  channel()->onReceivedCommand("server", R"({"type":101})", 0);
  go_on = true;
  // Waits for the queue to drain, so the missing 100 was really dropped and is not merely late. It
  // also ends the use of the flags captured by reference above.
  ASSERT_TRUE(RanWhatWasPostedBefore(obase::kThreadCommandChannel));
  EXPECT_EQ(reports_.Texts(), std::vector<std::string>{"command 101"});
  unregister();
}

TEST_F(CommandChannelTest, ReconnectKickoutAndDisconnectReachTheirHooks) {
  auto unregister = channel()->addReconnectCallback(
      [this](bool success, unsigned code) { reports_.Add("reconnect " + Result(success, code)); });
  channel()->setKickoutHook([this] { reports_.Add("kickout"); });
  channel()->setDisconnectHook([this] { reports_.Add("disconnect"); });
  vok::standin::InjectRelogin(200, 2);  // not step 3: nothing
  // Step 3 reports whatever the code: 415 becomes a failure with 10415, 200 a success with 10200.
  vok::standin::InjectRelogin(415, 3);
  vok::standin::InjectRelogin(200, 3);
  vok::standin::InjectDisconnect();
  vok::standin::InjectKickout(1, 2);
  ASSERT_TRUE(reports_.WaitFor(4));
  EXPECT_EQ(reports_.Texts(),
            (std::vector<std::string>{"reconnect failed 10415", "reconnect ok 10200", "disconnect",
                                      "kickout"}));
  unregister();
}

TEST(UnregistedCallbackListTest, UnregisterAfterTheListIsGoneOrTwiceDoesNothing) {
  std::function<void()> unregister;
  int calls = 0;
  {
    UnregistedCallbackList<std::function<void(int)>> list;
    unregister = list.addCallback([&](int value) { calls += value; });
    auto other = list.addCallback([&](int) { ++calls; });
    // The first callback adds 10 and the second 1, giving 11. With the second removed, the next
    // notify adds 10 only, giving 21.
    list.notify(10);
    EXPECT_EQ(calls, 11);
    other();
    other();
    list.notify(10);
    EXPECT_EQ(calls, 21);
  }
  // The list is destroyed by now, so the function it handed out must notice that and not touch it.
  unregister();
  unregister();
  EXPECT_EQ(calls, 21);
}

TEST(UnregistedCallbackListTest, UnregisterWaitsForARunningCallAndACallbackMayRemoveItself) {
  UnregistedCallbackList<std::function<void()>> list;
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool leave = false;
  bool finished = false;
  auto slow = list.addCallback([&] {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return leave; });
    finished = true;
  });
  std::thread notifier([&] { list.notify(); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Makes sure the call is running before anyone unregisters; the callback's wait gives up the
    // mutex, which lets this thread look.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  std::thread unregisterer([&] {
    // Called without the mutex, which the running callback needs in order to finish; holding it
    // here would deadlock.
    slow();
    std::lock_guard<std::mutex> hold(mutex);
    EXPECT_TRUE(finished);  // it returned only after the call ended
  });
  {
    std::lock_guard<std::mutex> hold(mutex);
    leave = true;
  }
  changed.notify_all();
  notifier.join();
  unregisterer.join();

  std::function<void()> self;
  int calls = 0;
  self = list.addCallback([&] {
    ++calls;
    // Runs inside the very call that an unregister otherwise waits for, so waiting here would
    // never end. The second notify then finds no callback and the count stays 1.
    self();
  });
  list.notify();
  list.notify();
  EXPECT_EQ(calls, 1);
}

// The IM session against the fake server: login, a push queued at the server reaching a
// registered callback on thread 5, logout. The server pushes as soon as the start is reported,
// while that report is held: the push is taken by then.
TEST(CommandChannelServerTest, PushFromTheServerReachesACallbackOnThreadFive) {
  ov_testing::FakeMeetingServer server;
  // OpenSSL takes its default CA file from this variable, which lets the client accept the fake
  // server's certificate.
  setenv("SSL_CERT_FILE", ov_testing::FakeMeetingServer::CaFile().c_str(), 1);
  setenv("VOK_STANDIN_URL", server.BaseUrl().c_str(), 1);
  ov_testing::TempDir data;
  CommandChannel* channel = CommandChannel::GetInstance();
  ASSERT_TRUE(channel->init(data.path(), 0, false));
  // Two lists, so the push can be awaited inside the start's callback without counting the start's
  // own report.
  Reports reports;
  Reports commands;
  auto unregister =
      channel->addCommandCallback([&](InRoomControlType type, int subType, const std::string&) {
        commands.Add("command " + std::to_string(type) + "/" + std::to_string(subType));
      });
  ASSERT_TRUE(channel->channelStart("im-app", "im-9", "tok", [&](bool success, unsigned code) {
    bool heard = false;
    // Pushes only once the server has seen the account poll. The wait below holds up the thread
    // that reports the start, so it can succeed only if commands run on a different one.
    if (success && server.WaitForPoll("im-9")) {
      server.PushMessage("im-9", R"({"type":111,"subType":1,"data":{"oper_user":"acc-2"}})");
      heard = commands.WaitFor(1);
    }
    reports.Add("start " + Result(success, code) + (heard ? ", push heard" : ""));
  }));
  // The report itself waits (bounded) for the push.
  ASSERT_TRUE(reports.WaitFor(1, 3 * 10000));
  EXPECT_EQ(reports.Texts()[0], "start ok 10200, push heard");
  ASSERT_TRUE(commands.WaitFor(1));
  EXPECT_EQ(commands.Texts()[0], "command 111/1");
  EXPECT_EQ(commands.ThreadIds()[0], 5);
  ASSERT_TRUE(channel->channelStop(
      [&](bool success, unsigned code) { reports.Add("stop " + Result(success, code)); }));
  ASSERT_TRUE(reports.WaitFor(2));
  EXPECT_EQ(reports.Texts()[1], "stop ok 10200");
  // Shows that the logout reached the server and was not just reported locally.
  EXPECT_TRUE(server.ImAccounts().empty());
  // The callback captures this test's local lists by reference, so it must be gone from the
  // channel before they are.
  unregister();
  channel->release();
  unsetenv("VOK_STANDIN_URL");
}

}  // namespace
}  // namespace ovroom
