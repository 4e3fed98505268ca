// The screen share controller against the fake meeting server and the media engine stand-in:
// the server is asked first and the capture starts only on its acceptance, with the capture
// parameters of each source; the server's push then names the sharer. Switches never hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <string>
#include <vector>

#include "controller_test_support.h"
#include "controllers/ov_screen_share_controller.h"
#include "iov_screen_share_controller.h"

namespace ovroom {
namespace {

constexpr intptr_t kXWindow = 0x2a00007;  // an X11 window id

// Adds to the meeting fixture what the share tests have in common: reading the engine's calls, and
// bringing the meeting into a state where the local member or another one shares.
class ScreenShareControllerTest : public ControllerKitTest {
 protected:
  // The wait is set through a static function, so the 200 ms that one test sets would otherwise
  // stay in force for the tests after it.
  void TearDown() override {
    OVScreenShareController::SetSwitchStopWaitForTesting(std::chrono::milliseconds(0));
    ControllerKitTest::TearDown();
  }
  IOVScreenShareController* Share() { return room_->getScreenShareController(); }
  // The engine calls of a name, as "name(args)".
  Texts Engine(const std::string& name) {
    Texts calls;
    // One entry per call, holding the arguments. An empty list therefore means the engine was not
    // called, and comparing with a list of one also proves there was no second call.
    for (const auto& call : standin::CallsNamed(name)) calls.push_back(call.args);
    return calls;
  }
  // Starts the own app share and waits until the server's push named the local member.
  void ShareOwnWindow() {
    // Three signals arrive separately and all are needed: the completion, the server's push that
    // names the sharer, and the capture state. A switch started before the last one would meet a
    // capture that is not running yet.
    Reports done;
    ASSERT_EQ(0, Share()->startAppShare(kXWindow, true, Heard(&done)));
    ASSERT_TRUE(done.WaitFor(1));
    ASSERT_TRUE(WaitUntil([&] { return Share()->amISharing(); }));
    ASSERT_TRUE(WaitUntil(
        [&] { return static_cast<OVScreenShareController*>(Share())->captureState() == 1; }));
    // Settles first and clears afterwards, so that late calls and reports of this start do not end
    // up in the lists the test compares.
    Settle();
    standin::ClearCalls();
    in_room_.reports.Clear();
  }
  // Another member starts sharing, as the server tells.
  void OtherShares(const std::string& account) {
    // The account stands both as the one who acted and as the one who shares. The helper returns
    // only when the controller names that account, so a test may rely on it at once.
    server_.PushCommand(
        105, 0,
        R"({"oper_user":")" + account + R"(","user_id":")" + account + R"(","screen_sharing":1})");
    ASSERT_TRUE(WaitUntil([&] { return Share()->getScreenSharingAccountId() == account; }));
  }
};

// Two stages of refusal: -3 without a login, and -1 with a login but without a meeting. The
// getters answer with an empty account and false instead of an error.
TEST_F(ScreenShareControllerTest, WithoutLoginOrMeetingNothingIsSent) {
  ASSERT_NE(nullptr, Share());
  EXPECT_EQ(-3, Share()->startAppShare(kXWindow, false, nullptr));
  EXPECT_EQ(-3, Share()->startMonitorShare(0, {}, false, nullptr));
  EXPECT_EQ(-3, Share()->startAreaShare({}, {}, {}, false, nullptr));
  EXPECT_EQ(-3, Share()->stopScreenShare(nullptr));
  EXPECT_EQ(-3, Share()->stopMemberShare("acc-2", nullptr));
  EXPECT_EQ(-3, Share()->pauseShare());
  EXPECT_EQ(-3, Share()->resumeShare());
  EXPECT_EQ(-3, Share()->switchAppShare(kXWindow, false));
  EXPECT_EQ(-3, Share()->switchMonitorShare(0, {}, false));
  EXPECT_EQ(-3, Share()->startSystemAudioShare());
  bool sharing = true;
  EXPECT_EQ(-3, Share()->isSystemAudioSharing(sharing));
  EXPECT_EQ("", Share()->getScreenSharingAccountId());
  EXPECT_FALSE(Share()->isOtherSharing());
  EXPECT_FALSE(Share()->amISharing());
  LogIn();
  EXPECT_EQ(-1, Share()->startAppShare(kXWindow, false, nullptr));
  EXPECT_EQ(-1, Share()->stopScreenShare(nullptr));
  EXPECT_EQ(-1, Share()->stopMemberShare("acc-2", nullptr));
  EXPECT_EQ(-1, Share()->pauseShare());
  // Covers both stages at once, and both request paths: the sum is zero only if neither path was
  // used.
  EXPECT_EQ(0u, Sent("rovoriv/control/member") + Sent("rovoriv/control/host"));
}

// Runs the three sources through the same round in one meeting: ask the server, capture, be named
// by the push, stop. Each round leaves nobody sharing, because a start while somebody shares is
// refused.
TEST_F(ScreenShareControllerTest, EachSourceCapturesOnlyAfterTheServerAcceptsAndStopsOnItsPush) {
  struct Case {
    const char* name;
    // A function, since the three start methods take different parameters and the loop needs one
    // form to call.
    std::function<int(IOVScreenShareController*, const OVCommandCompletion&)> start;
    const char* capture;
    const char* args;
  };
  // Motion gives a frame rate of 25 and detail one of 5. The last three arguments are the window
  // focus, the number of excluded windows and the content preference: the monitor row ends in 0,
  // 2, 1 for no focus, two windows and detail. The area row carries 800, 600, the size of its
  // first rectangle, where the others have 1920, 1080.
  const Case cases[] = {
      {"window, motion",
       [](auto* share, auto& done) { return share->startAppShare(kXWindow, true, done); },
       "startScreenCaptureByWindowId", "0x2a00007, 0, 0, 0, 0, 3, 1920, 1080, 25, 0, 1, 1, 0, 0"},
      {"monitor, detail",
       [](auto* share, auto& done) {
         return share->startMonitorShare(1, {0x2a00009, 0x2a0000b}, false, done);
       },
       "startScreenCaptureByDisplayId", "1, 0, 0, 0, 0, 3, 1920, 1080, 5, 0, 1, 0, 2, 1"},
      {"area, motion",
       [](auto* share, auto& done) {
         return share->startAreaShare({10, 20, 800, 600}, {0, 0, 400, 300}, {0x2a00009}, true,
                                      done);
       },
       "startScreenCaptureByScreenRect",
       "10, 20, 800, 600, 0, 0, 400, 300, 3, 800, 600, 25, 0, 1, 0, 1, 0"},
  };
  Enter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count grows over the rounds, so each round works from its own start: its start request
    // is number sent + 1 and its stop request number sent + 2.
    const size_t sent = Sent("rovoriv/control/member");
    Reports done;
    ASSERT_EQ(0, c.start(Share(), Heard(&done)));
    EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","action":57})"),
              NextBody("rovoriv/control/member", sent + 1));
    ASSERT_TRUE(done.WaitFor(1));
    // The text after the code is empty for a start, while the stop below passes on "success".
    EXPECT_EQ("200 ", done.Texts()[0]);
    // Read without a wait right after the completion, so the capture must have been started before
    // the completion is called.
    EXPECT_EQ((Texts{c.args}), Engine(c.capture));
    EXPECT_EQ(1u, Engine("setupLocalSubStreamVideoCanvas").size());
    // The sharer's raised hand is put down with the start.
    EXPECT_EQ((Texts{"hands fake-account 2 -1", "share fake-account 0"}), InRoomAfter(2));
    // Valid only after the two reports above: it is the server's push that makes the local member
    // the sharer, not the accepted request.
    EXPECT_TRUE(Share()->amISharing());
    EXPECT_FALSE(Share()->isOtherSharing());
    // Sharing already: a second start is refused at once.
    EXPECT_EQ(-1, Share()->startAppShare(kXWindow, false, nullptr));
    // The count has not moved, so the second start was refused locally.
    EXPECT_EQ(sent + 1, Sent("rovoriv/control/member"));

    ASSERT_EQ(0, Share()->stopScreenShare(Heard(&done)));
    EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","action":52})"),
              NextBody("rovoriv/control/member", sent + 2));
    // The same Reports object serves both calls, so the stop's result is the second entry.
    ASSERT_TRUE(done.WaitFor(2));
    EXPECT_EQ("200 success", done.Texts()[1]);
    // The last number of a share report is 0 for the start and 1 for the stop. The list is
    // cumulative, so the first two entries are those of the start.
    EXPECT_EQ((Texts{"hands fake-account 2 -1", "share fake-account 0", "share fake-account 1"}),
              InRoomAfter(3));
    EXPECT_EQ("", Share()->getScreenSharingAccountId());
    EXPECT_EQ(1u, Engine("stopScreenCapture").size());
    Settle();
    standin::ClearCalls();
    in_room_.reports.Clear();
  }
}

// The server accepts and the engine then refuses, so the completion carries the engine's 7 with a
// text of the controller's own. That text differs between an app share and the two screen shares.
TEST_F(ScreenShareControllerTest, AnAcceptedStartWhoseCaptureFailsReportsTheEnginesCode) {
  Enter();
  struct Case {
    const char* capture;
    std::function<int(IOVScreenShareController*, const OVCommandCompletion&)> start;
    const char* heard;
  };
  const Case cases[] = {
      {"startScreenCaptureByWindowId",
       [](auto* share, auto& done) { return share->startAppShare(kXWindow, false, done); },
       "7 Failed to start app sharing"},
      {"startScreenCaptureByDisplayId",
       [](auto* share, auto& done) { return share->startMonitorShare(0, {}, false, done); },
       "7 Failed to start screen sharing"},
      {"startScreenCaptureByScreenRect",
       [](auto* share, auto& done) {
         return share->startAreaShare({0, 0, 640, 480}, {}, {}, false, done);
       },
       "7 Failed to start screen sharing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capture);
    // Set before the start, because the capture call follows the server's answer on its own and
    // leaves the test no moment to step in.
    standin::SetNextResult(c.capture, 7);
    Reports done;
    ASSERT_EQ(0, c.start(Share(), Heard(&done)));
    ASSERT_TRUE(done.WaitFor(1));
    EXPECT_EQ((Texts{c.heard}), done.Texts());
    // The server heard the start; its push is undone by the stop the test sends.
    ASSERT_TRUE(WaitUntil([&] { return Share()->amISharing(); }));
    ASSERT_EQ(0, Share()->stopScreenShare(nullptr));
    ASSERT_TRUE(WaitUntil([&] { return !Share()->amISharing(); }));
  }
}

// Two refusals in one meeting: an ordinary code only reaches the completion, while 401 reaches the
// completion and also makes the service leave the meeting.
TEST_F(ScreenShareControllerTest, ARefusedStartCapturesNothingAndA401LeavesTheMeeting) {
  Enter();
  ov_testing::FakeMeetingReply refused;
  refused.code = 1005;
  refused.msg = "sharing is off";
  server_.SetReply("rovoriv/control/member", refused);
  Reports done;
  ASSERT_EQ(0, Share()->startMonitorShare(0, {}, true, Heard(&done)));
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ("1005 sharing is off", done.Texts()[0]);

  refused.code = 401;
  refused.msg = "token expired";
  server_.SetReply("rovoriv/control/member", refused);
  // Drops the reports of entering, so that the first entry read below is the first one after the
  // 401.
  life_.reports.Clear();
  ASSERT_EQ(0, Share()->startAppShare(kXWindow, true, Heard(&done)));
  ASSERT_TRUE(done.WaitFor(2));
  EXPECT_EQ("401 token expired", done.Texts()[1]);
  ASSERT_TRUE(life_.reports.WaitFor(1));
  EXPECT_EQ("left", life_.reports.Texts()[0]);
  // The window check belongs to the second start and the display check to the first; neither may
  // have reached the engine.
  EXPECT_TRUE(Engine("startScreenCaptureByWindowId").empty());
  EXPECT_TRUE(Engine("startScreenCaptureByDisplayId").empty());
}

TEST_F(ScreenShareControllerTest, WhileAnotherMemberSharesOnlyTheHostMayStopIt) {
  // Added before entering, so that the member is known to the server when the meeting information
  // is fetched.
  server_.AddMember(MemberJson("acc-2", 43, 1));
  Enter();
  RemoteJoins("acc-2", 43);
  // Nobody shares: nothing to stop, nothing sent.
  EXPECT_EQ(0, Share()->stopMemberShare("acc-2", nullptr));
  EXPECT_EQ(-1, Share()->pauseShare());
  OtherShares("acc-2");
  EXPECT_TRUE(Share()->isOtherSharing());
  EXPECT_FALSE(Share()->amISharing());
  // Somebody else's share blocks the own start just as an own share does, and the zero count below
  // shows that the server was not asked.
  EXPECT_EQ(-1, Share()->startAppShare(kXWindow, false, nullptr));
  EXPECT_EQ(0u, Sent("rovoriv/control/member"));
  // Pause and resume only ask that somebody shares.
  EXPECT_EQ(0, Share()->pauseShare());
  EXPECT_EQ(0, Share()->resumeShare());
  EXPECT_EQ(1u, Engine("pauseScreenCapture").size());
  EXPECT_EQ(1u, Engine("resumeScreenCapture").size());
  // Pause hands the engine's result through unchanged, here 6.
  standin::SetNextResult("pauseScreenCapture", 6);
  EXPECT_EQ(6, Share()->pauseShare());

  Reports done;
  // Stopping another member goes to the host path with action 53 and the member in a list.
  // Stopping the own share goes to the member path with action 52.
  ASSERT_EQ(0, Share()->stopMemberShare("acc-2", Heard(&done)));
  EXPECT_EQ(Parse(R"({"rovorivId":"1000000001","userId":"fake-account","members":["acc-2"],)"
                  R"("action":53})"),
            NextBody("rovoriv/control/host"));
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ("200 success", done.Texts()[0]);
  EXPECT_TRUE(WaitUntil([&] { return Share()->getScreenSharingAccountId().empty(); }));
}

// The other member has to share first: with no sharer there is nothing to stop, and the test above
// gets 0 for that. Here the missing right gives -7, and nothing is sent.
TEST_F(ScreenShareControllerTest, AMemberWhoIsNotTheHostCannotStopAnothersShare) {
  EnterAsMember();
  OtherShares("acc-2");
  EXPECT_EQ(-7, Share()->stopMemberShare("acc-2", nullptr));
  EXPECT_EQ(0u, Sent("rovoriv/control/host"));
}

// A switch returns the new capture's result directly and has no completion. The server is not part
// of it: the member remains the sharer while the engine's capture is replaced.
TEST_F(ScreenShareControllerTest, SwitchesRestartTheCaptureAndReportTheNewCapturesResult) {
  Enter();
  ShareOwnWindow();
  EXPECT_EQ(0, Share()->switchAppShare(0x2a0000d, false));
  // The order matters: the old capture stops, the canvas is set up again, and only then does the
  // new capture start. getConnectionState is left out because it is a query and no step of the
  // switch.
  EXPECT_EQ((Texts{"stopScreenCapture", "setupLocalSubStreamVideoCanvas",
                   "startScreenCaptureByWindowId"}),
            [&] {
              Texts names;
              for (const auto& call : standin::Calls())
                if (call.name != "getConnectionState") names.push_back(call.name);
              return names;
            }());
  EXPECT_EQ((Texts{"0x2a0000d, 0, 0, 0, 0, 3, 1920, 1080, 5, 0, 1, 1, 0, 1"}),
            Engine("startScreenCaptureByWindowId"));
  // Waits until the new capture is reported as running, so that the next switch starts from a live
  // capture.
  ASSERT_TRUE(WaitUntil(
      [&] { return static_cast<OVScreenShareController*>(Share())->captureState() == 1; }));

  // The new capture's failure is the switch's result, for both sources.
  standin::SetNextResult("startScreenCaptureByDisplayId", 9);
  EXPECT_EQ(9, Share()->switchMonitorShare(2, {0x2a00009}, true));
  EXPECT_EQ((Texts{"2, 0, 0, 0, 0, 3, 1920, 1080, 25, 0, 1, 0, 1, 0"}),
            Engine("startScreenCaptureByDisplayId"));
  standin::SetNextResult("startScreenCaptureByWindowId", 8);
  // The switch before this one failed and left no capture running. This one must still get as far
  // as its own start, whose result 8 it returns.
  EXPECT_EQ(8, Share()->switchAppShare(kXWindow, true));

  // A failed stop ends the switch before anything restarts.
  standin::ClearCalls();
  standin::SetNextResult("stopScreenCapture", 5);
  EXPECT_EQ(5, Share()->switchMonitorShare(0, {}, false));
  EXPECT_TRUE(Engine("startScreenCaptureByDisplayId").empty());
}

// A switch stops the old capture and then waits for the meeting thread to store the stopped
// status. The test first keeps that thread busy and then calls the switch from the thread itself,
// the two ways in which such a wait could block.
TEST_F(ScreenShareControllerTest, ASwitchNeverHangsAndIsRefusedOnTheMeetingThread) {
  Enter();
  ShareOwnWindow();
  OVScreenShareController::SetSwitchStopWaitForTesting(std::chrono::milliseconds(200));
  // The meeting thread is busy: the stopped status cannot be stored within the wait.
  std::promise<void> release;
  // A shared_future can be copied, so the task holds its own copy while the test keeps the
  // promise.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> blocked{false};
  ASSERT_TRUE(obase::ThreadManager::PostTask(obase::kThreadRovoriv, [&blocked, released] {
    blocked = true;
    released.wait();
  }));
  // Without this wait the switch could run before the thread is occupied and simply succeed.
  ASSERT_TRUE(WaitUntil([&] { return blocked.load(); }));
  // With 200 ms as the limit the switch gives up with -1, and the next line shows that no new
  // capture was started.
  EXPECT_EQ(-1, Share()->switchAppShare(0x2a0000d, true));
  EXPECT_TRUE(Engine("startScreenCaptureByWindowId").empty());
  release.set_value();
  // The stopped status was only late, not lost: it is stored as soon as the thread is free.
  ASSERT_TRUE(WaitUntil([&] {
    return static_cast<OVScreenShareController*>(Share())->captureState() ==
           OVScreenShareController::kCaptureStopped;
  }));

  // On the meeting thread itself a switch would wait for its own thread: refused at once.
  standin::ClearCalls();
  // Starts at 1, which is neither success (0) nor the refusal (-1), so a change shows that the
  // task has run.
  std::atomic<int> on_thread_result{1};
  ASSERT_TRUE(obase::ThreadManager::PostTask(obase::kThreadRovoriv, [&] {
    on_thread_result = Share()->switchMonitorShare(0, {}, false);
  }));
  ASSERT_TRUE(WaitUntil([&] { return on_thread_result.load() != 1; }));
  EXPECT_EQ(-1, on_thread_result.load());
  // The refusal comes before the old capture is touched, unlike the timed-out switch above, which
  // had already stopped it.
  EXPECT_TRUE(Engine("stopScreenCapture").empty());
}

TEST_F(ScreenShareControllerTest, SystemAudioFollowsTheEnginesLoopback) {
  Enter();
  // Starts as true, so the false read below must have been written by the call.
  bool sharing = true;
  ASSERT_EQ(0, Share()->isSystemAudioSharing(sharing));
  EXPECT_FALSE(sharing);
  EXPECT_EQ(0, Share()->startSystemAudioShare());
  ASSERT_EQ(0, Share()->isSystemAudioSharing(sharing));
  EXPECT_TRUE(sharing);
  EXPECT_EQ(0, Share()->stopSystemAudioShare());
  ASSERT_EQ(0, Share()->isSystemAudioSharing(sharing));
  EXPECT_FALSE(sharing);
  const Texts loopback = Engine("setSystemAudioLoopback");
  ASSERT_EQ(2u, loopback.size());
  // Only the first character is compared, the on or off flag; the other arguments do not matter
  // here.
  EXPECT_EQ("1", loopback[0].substr(0, 1));
  EXPECT_EQ("0", loopback[1].substr(0, 1));
}

// Checks the parameter function alone, without a meeting or an engine. Its first argument tells a
// window share from a screen share, and the vector passed by pointer outlives both results.
TEST(ScreenCaptureParameters, TheExcludedWindowsReachTheEngineAsTheirX11Ids) {
  std::vector<void*> excluded;
  ovrtc::ScreenCaptureParameters monitor =
      ScreenCaptureParametersFor(false, 1920, 1080, true, {0x2a00009, 0x3c00001}, &excluded);
  ASSERT_EQ(2, monitor.excludedWindowCount);
  // The ids travel as pointer values, so 0x2a00009 is expected as a pointer with that number. An
  // index or an address of the id would not match.
  EXPECT_EQ(reinterpret_cast<void*>(0x2a00009), monitor.excludedWindowList[0]);
  EXPECT_EQ(reinterpret_cast<void*>(0x3c00001), monitor.excludedWindowList[1]);
  EXPECT_EQ(25, monitor.frameRate);
  EXPECT_EQ(0, monitor.contentPreference);
  EXPECT_FALSE(monitor.windowFocus);
  // A window share captures that window whole: nothing is excluded.
  ovrtc::ScreenCaptureParameters window =
      ScreenCaptureParametersFor(true, 1920, 1080, false, {0x2a00009}, &excluded);
  // One id was passed in, yet the count is 0 and the list null.
  EXPECT_EQ(0, window.excludedWindowCount);
  EXPECT_EQ(nullptr, window.excludedWindowList);
  EXPECT_EQ(5, window.frameRate);
  EXPECT_EQ(1, window.contentPreference);
  EXPECT_TRUE(window.windowFocus);
}

}  // namespace
}  // namespace ovroom
