// The remote video and audio subscription helper, driving the media engine stand-in through the
// manager on a joined channel.
#include "services/rovoriv/subscribe_helper.h"

#include <gtest/gtest.h>

#include <future>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "extension/thread/framework_thread.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "kit/lent_service.h"
#include "manager/rtc_manager.h"
#include "ovrtc/ovrtc_testing.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

namespace standin = ovrtc::standin;
using std::chrono::milliseconds;

// Shows up as the leading 7 in the recorded video calls.
constexpr uint64_t kUid = 7;

// Subscribing and unsubscribing both arrive as this one engine call, so the list shows their
// order. "7, 1, 1" asks for quality 1 and "7, 2, 0" unsubscribes.
std::vector<std::string> VideoCalls() {
  std::vector<std::string> args;
  for (const auto& call : standin::CallsNamed("subscribeRemoteVideoStream"))
    args.push_back(call.args);
  return args;
}

// Here the second number alone tells the two apart: "1, 1" subscribes user 1 and "1, 0"
// unsubscribes.
std::vector<std::string> AudioCalls() {
  std::vector<std::string> args;
  for (const auto& call : standin::CallsNamed("subscribeRemoteAudioStream"))
    args.push_back(call.args);
  return args;
}

// The channel is really joined, since the manager would otherwise answer 3 and the engine would
// record no subscription.
class SubscribeHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_->uninit();
    standin::Reset();
    int code = 0;
    ASSERT_TRUE(manager_->init(&code, "key", logs_.Child("OvRTC"), false));
    ASSERT_EQ(0, manager_->joinChannel("sum", "channel", 1));
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return manager_->getConnectionState() == 3; }));
    // The thread must run before a helper is made, because the helper queues its sweep there when
    // it starts.
    meeting_thread_ = obase::CreateFrameworkThread(obase::kThreadRovoriv, "RovorivThread");
    ASSERT_TRUE(meeting_thread_->Start());
    meeting_thread_->WaitUntilThreadStarted();
    standin::ClearCalls();
  }
  // The helper is destroyed on the meeting thread, so that thread has to be stopped after it, and
  // the engine the helper calls through the manager goes last.
  void TearDown() override {
    Destroy();
    meeting_thread_->Stop();
    manager_->uninit();
  }

  // Runs `task` on the meeting thread and waits for it.
  void OnMeetingThread(std::function<void()> task) {
    // Must not be called from the meeting thread, which would then wait for a task behind itself.
    // The limit of 10 seconds turns a stuck thread into a failure instead of a hang.
    std::promise<void> done;
    obase::ThreadManager::PostTask(obase::kThreadRovoriv, [&] {
      task();
      done.set_value();
    });
    ASSERT_EQ(std::future_status::ready, done.get_future().wait_for(std::chrono::seconds(10)));
  }
  // The default delay of an hour keeps the timed sweep out of a test, so sweeps happen just where
  // a test calls them.
  void Create(milliseconds sweep = std::chrono::hours(1)) {
    OnMeetingThread([&] { helper_ = std::make_unique<SubscribeHelper>(owner_, sweep); });
  }
  // Waits until the meeting thread ran what was due when the sweep of a helper made `sweep` ago
  // was: a task posted now with a longer delay runs after it.
  void WaitPastTheSweep(milliseconds sweep) {
    // The delay is three times the sweep's: for a sweep of 20 ms the marker runs 60 ms after it is
    // posted.
    std::promise<void> later;
    obase::ThreadManager::PostTask(obase::kThreadRovoriv, [&] {
      obase::ThreadManager::PostDelayedTask([&] { later.set_value(); },
                                            base::TimeDelta::FromMilliseconds(3 * sweep.count()));
    });
    ASSERT_EQ(std::future_status::ready, later.get_future().wait_for(std::chrono::seconds(10)));
  }
  // Does nothing without a helper, so TearDown can call it after a test that already destroyed its
  // own.
  void Destroy() {
    if (helper_) OnMeetingThread([&] { helper_.reset(); });
  }

  RtcManager* manager_ = RtcManager::GetInstance();
  ov_testing::TempDir logs_;
  std::unique_ptr<obase::FrameworkThread> meeting_thread_;
  const Lendable owner_;  // never lent: its helpers' sweeps always run
  // Declared after the owner it is built with, so the owner is still there when the helper goes.
  std::unique_ptr<SubscribeHelper> helper_;
};

// Each case plays its steps on a fresh helper and compares the complete list of engine calls, so
// an extra call fails as well as a missing one.
TEST_F(SubscribeHelperTest, VideoRequestsFollowTheStateMachine) {
  enum Step { kAsk0, kAsk1, kWithdraw, kStart, kStop, kSweep, kLeave };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> engine_calls;
  };
  // Traced for the restart case: the start alone calls nothing, the request gives "7, 1, 1", the
  // stop "7, 2, 0", and the second start repeats "7, 1, 1" from the remembered quality. A
  // withdrawal just marks the record, which is why a new request before the sweep needs no call.
  const std::vector<Case> cases = {
      {"a request before the video runs waits for it", {kAsk0, kStart}, {"7, 0, 1"}},
      {"the same quality twice subscribes once", {kStart, kAsk1, kAsk1}, {"7, 1, 1"}},
      {"another quality resubscribes", {kStart, kAsk1, kAsk0}, {"7, 1, 1", "7, 0, 1"}},
      {"withdrawn and asked again before the sweep: no call",
       {kStart, kAsk0, kWithdraw, kAsk0, kSweep},
       {"7, 0, 1"}},
      {"the sweep unsubscribes a withdrawn request once",
       {kStart, kAsk0, kWithdraw, kSweep, kSweep},
       {"7, 0, 1", "7, 2, 0"}},
      {"a withdrawn request is not unsubscribed when the video stops",
       {kStart, kAsk0, kWithdraw, kStop},
       {"7, 0, 1"}},
      {"a stopped video unsubscribes and its restart subscribes the same quality",
       {kStart, kAsk1, kStop, kStart},
       {"7, 1, 1", "7, 2, 0", "7, 1, 1"}},
      {"a running video nobody asked for is not subscribed", {kStart, kStop}, {}},
      {"a user who left is forgotten", {kAsk1, kLeave, kStart}, {}},
  };
  for (const Case& c : cases) {
    // A new helper per case starts without records, so no user or mark carries over from the case
    // before.
    Create();
    standin::ClearCalls();
    for (Step step : c.steps) {
      switch (step) {
        case kAsk0:
          helper_->subscribeVideo(kUid, 0);
          break;
        case kAsk1:
          helper_->subscribeVideo(kUid, 1);
          break;
        case kWithdraw:
          EXPECT_EQ(0, helper_->unsubscribeVideo(kUid));
          break;
        case kStart:
          helper_->onUserVideoStateChanged(kUid, true);
          break;
        case kStop:
          helper_->onUserVideoStateChanged(kUid, false);
          break;
        case kSweep:
          // Called directly, because the helper's own timed sweep is an hour away.
          helper_->unsubscribeExpiredVideo();
          break;
        case kLeave:
          EXPECT_TRUE(helper_->removeUser(kUid));
          break;
      }
    }
    EXPECT_EQ(c.engine_calls, VideoCalls()) << c.what;
    Destroy();
  }
}

TEST_F(SubscribeHelperTest, SubscribeReturnsTheManagersResult) {
  Create();
  // The video is not running yet, so the request succeeds without an engine call and the start on
  // the next line sends it.
  EXPECT_EQ(0, helper_->subscribeVideo(kUid, 0));  // recorded only
  helper_->onUserVideoStateChanged(kUid, true);
  standin::SetNextResult("subscribeRemoteVideoStream", 30002);
  EXPECT_EQ(30002, helper_->subscribeVideo(kUid, 1));
  manager_->leaveChannel();
  // The 3 comes from the manager's check for a joined channel. The helper passes it on just as it
  // does the engine's 30002.
  EXPECT_EQ(3, helper_->subscribeVideo(kUid, 0));  // the channel is left
}

TEST_F(SubscribeHelperTest, TheSweepRunsOnceOnTheMeetingThreadAfterItsDelay) {
  // A clock under the test's control makes the recorded timestamp an exact number.
  int64_t fake_now = 1000;
  OnMeetingThread([&] {
    helper_ = std::make_unique<SubscribeHelper>(owner_, milliseconds(30), [&] { return fake_now; });
  });
  helper_->onUserVideoStateChanged(kUid, true);
  helper_->subscribeVideo(kUid, 1);
  VideoSubscription record;
  ASSERT_TRUE(helper_->videoRecordForTesting(kUid, &record));
  EXPECT_EQ(1000, record.timestamp);
  helper_->unsubscribeVideo(kUid);
  // The second call can come from the timed sweep alone, since the withdrawal itself does not
  // reach the engine.
  ASSERT_TRUE(ov_testing::WaitUntil([] { return VideoCalls().size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"7, 1, 1", "7, 2, 0"}), VideoCalls());
  ASSERT_TRUE(helper_->videoRecordForTesting(kUid, &record));
  // The sweep leaves quality 2 and timestamp -1. A withdrawn request still waiting for a sweep has
  // timestamp 0, and a live one the time it was made, here 1000.
  EXPECT_EQ(2, record.quality);
  EXPECT_EQ(-1, record.timestamp);

  // After the one sweep a withdrawal keeps the subscription and its mark.
  helper_->subscribeVideo(kUid, 0);
  helper_->unsubscribeVideo(kUid);
  // An empty task drains the meeting thread: whatever the withdrawal might have queued there has
  // run before the record is read.
  OnMeetingThread([] {});
  ASSERT_TRUE(helper_->videoRecordForTesting(kUid, &record));
  EXPECT_EQ(0, record.timestamp);
  // The three calls are the first request, the sweep and the new request. A second sweep would
  // have made a fourth.
  EXPECT_EQ(3u, VideoCalls().size());
}

// The withdrawn request would be unsubscribed by a sweep, so a list without "7, 2, 0" shows that
// none ran after the helper was destroyed.
TEST_F(SubscribeHelperTest, AHelperDestroyedBeforeItsSweepNeverSweeps) {
  Create(milliseconds(20));
  helper_->onUserVideoStateChanged(kUid, true);
  helper_->subscribeVideo(kUid, 1);
  helper_->unsubscribeVideo(kUid);
  Destroy();
  WaitPastTheSweep(milliseconds(20));
  EXPECT_EQ((std::vector<std::string>{"7, 1, 1"}), VideoCalls());
}

// The sweep is queued on the meeting thread at the helper's start. Held there behind a task until
// the kit let the helper's owner go and destroyed it, it runs and does nothing: it touches neither
// the engine nor the freed owner.
TEST_F(SubscribeHelperTest, ASweepQueuedBeforeTheLetGoAndRunAfterItDoesNothing) {
  // A bare owner is enough, as the test needs nothing from it but being lent and let go.
  class Meeting : public Lendable {};
  LentService<Meeting> meeting(std::make_shared<Meeting>());
  const milliseconds sweep(20);
  // Two signals fix the order: reached tells the test that the meeting thread is held, release
  // lets it go on.
  std::promise<void> reached;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  OnMeetingThread([&] {
    // Queued ahead of the sweep, which the helper queues next.
    obase::ThreadManager::PostTask(obase::kThreadRovoriv, [&reached, released] {
      reached.set_value();
      released.wait_for(std::chrono::seconds(10));
    });
    // Built with the lent owner, unlike the other tests' helpers, so the let-go below concerns
    // this sweep.
    helper_ = std::make_unique<SubscribeHelper>(*meeting.get(), sweep);
  });
  ASSERT_EQ(std::future_status::ready, reached.get_future().wait_for(std::chrono::seconds(10)));
  // Called from the test's own thread, as the meeting thread is blocked and OnMeetingThread would
  // wait in vain.
  helper_->onUserVideoStateChanged(kUid, true);
  helper_->subscribeVideo(kUid, 1);
  helper_->unsubscribeVideo(kUid);  // withdrawn: the sweep would unsubscribe it
  // The owner has to go while the blocked task still holds the thread. Releasing first could let
  // the sweep run before the let-go.
  meeting.destroy();
  release.set_value();
  WaitPastTheSweep(sweep);
  EXPECT_EQ((std::vector<std::string>{"7, 1, 1"}), VideoCalls());
  VideoSubscription record;
  ASSERT_TRUE(helper_->videoRecordForTesting(kUid, &record));
  // 0 is the mark of a withdrawal not yet swept; a sweep that did its work would have left -1.
  EXPECT_EQ(0, record.timestamp) << "the sweep ran after the let-go";
}

TEST_F(SubscribeHelperTest, AudioListsTrackExplicitSubscriptions) {
  Create();
  EXPECT_TRUE(helper_->isSubscribeAllAudio());
  // The first flag chooses between subscribing and unsubscribing, the second forces the call even
  // when nothing would change.
  helper_->applyAudioSubscription({1, 2}, true, false);
  helper_->applyAudioSubscription({1}, true, false);   // already subscribed: no call
  helper_->applyAudioSubscription({3}, false, false);  // never subscribed: left alone
  EXPECT_EQ((std::vector<std::string>{"1, 1", "2, 1"}), AudioCalls());
  // Unsubscribing a user who was never subscribed makes no call and leaves no trace in the list of
  // unsubscribed users.
  EXPECT_FALSE(helper_->isAudioUnsubscribed(3));

  helper_->applyAudioSubscription({1}, false, false);
  std::list<uint64_t> subscribed;
  helper_->getSubscribedAudioList(subscribed);
  EXPECT_EQ((std::list<uint64_t>{2}), subscribed);
  EXPECT_TRUE(helper_->isAudioUnsubscribed(1));

  // User 2 is still subscribed, so this adds just "1, 1" to the calls. The forced request on the
  // next line then repeats "2, 1".
  helper_->applyAudioSubscription({1, 2}, true, false);
  helper_->applyAudioSubscription({2}, true, true);  // forced: called again
  EXPECT_EQ((std::vector<std::string>{"1, 1", "2, 1", "1, 0", "1, 1", "2, 1"}), AudioCalls());
  EXPECT_FALSE(helper_->isAudioUnsubscribed(1));
  helper_->getSubscribedAudioList(subscribed);
  // User 1 comes back at the end, and forcing user 2 neither moved nor doubled it. The variable
  // still held 2 from before, so the getter replaces the list's contents instead of adding to
  // them.
  EXPECT_EQ((std::list<uint64_t>{2, 1}), subscribed);
  helper_->setSubscribeAllAudio(false);
  EXPECT_FALSE(helper_->isSubscribeAllAudio());
}

}  // namespace
}  // namespace ovroom
