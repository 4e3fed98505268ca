/*
 * Exercises MessagePumpForUI through the thread's message queue, both under a full MessageLoop and
 * as a bare pump whose messages the test takes by hand. RecordingWindow shows which window
 * messages were dispatched and in what order, while a log string shows which tasks ran. The
 * winshim helpers count posted messages and list armed timers per thread, so each test reads them
 * for the thread that created the pump. That queue outlives a single test, which is why leftover
 * WM_QUIT and wake-up messages are taken out before a test ends.
 */
#include "base/message_loop/message_pump_ui.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"
#include "task_test_util.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace base {
namespace {

// Values from WM_APP up are left to applications, so this message cannot be mistaken for one the
// system sends.
constexpr UINT kTestMessage = WM_APP + 7;

using testing_util::Append;

// A message-only window of the test's own, recording what is dispatched to it.
class RecordingWindow {
 public:
  RecordingWindow() {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &RecordingWindow::WndProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = u"OvPumpTestWindow";
    RegisterClassExW(&window_class);
    hwnd_ = CreateWindowExW(0, u"OvPumpTestWindow", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            window_class.hInstance, nullptr);
    // The pointer is stored only after creation, so messages sent while the window is being
    // created find none. WndProc therefore reads it for kTestMessage alone, which cannot be posted
    // before the handle is known.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~RecordingWindow() {
    // The window goes first because a class cannot be unregistered while a window of it still
    // exists.
    DestroyWindow(hwnd_);
    UnregisterClassW(u"OvPumpTestWindow", GetModuleHandleW(nullptr));
  }

  HWND hwnd() const { return hwnd_; }
  // The wParam of each kTestMessage in order of dispatch; the tests use it to tell messages apart.
  std::vector<WPARAM> received;

 private:
  static LRESULT WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTestMessage) {
      reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))
          ->received.push_back(wparam);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  HWND hwnd_;
};

TEST(MessagePumpForUITest, DispatchesWindowMessagesBetweenTasks) {
  MessageLoop loop(MessageLoop::TYPE_UI);
  RecordingWindow window;
  std::string log;
  auto runner = loop.task_runner();
  runner->PostTask(FROM_HERE, MakeClosure([&] {
                     log += "a";
                     PostMessageW(window.hwnd(), kTestMessage, 1, 0);
                   }));
  // Posted from another thread while the loop sleeps in its message wait.
  runner->PostTask(
      FROM_HERE, MakeClosure([&] {
        log += "b";
        // The join keeps the task from ending before the message is queued, so 2 always follows
        // the 1 posted by the earlier task.
        std::thread([hwnd = window.hwnd()] { PostMessageW(hwnd, kTestMessage, 2, 0); }).join();
      }));
  // The delay leaves the loop running after both tasks, which gives it time to dispatch the
  // messages they posted.
  runner->PostDelayedTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure(),
                          TimeDelta::FromMilliseconds(20));
  loop.Run();
  EXPECT_EQ("ab", log);
  EXPECT_EQ((std::vector<WPARAM>{1, 2}), window.received);
}

TEST(MessagePumpForUITest, AtMostOneWakeUpMessageIsInFlight) {
  MessagePumpForUI pump;
  // A window's messages go to the queue of the thread that created it, so the posters' wake-ups
  // are counted here and not on their own threads.
  DWORD thread_id = GetCurrentThreadId();
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&pump] {
      for (int i = 0; i < 100; ++i) pump.ScheduleWork();
    });
  }
  for (auto& poster : posters) poster.join();
  // 4 threads with 100 calls each make 400 requests, yet one message stands for them all, since
  // none was dispatched in between.
  EXPECT_EQ(1u, winshim::test::CountPostedMessages(thread_id, MessagePumpForUI::kMsgHaveWork));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(pump.message_window(), msg.hwnd);
  EXPECT_EQ(reinterpret_cast<WPARAM>(&pump), msg.wParam);
  DispatchMessageW(&msg);  // taken with no run active
}

TEST(MessagePumpForUITest, NestedLoopDispatchesMessagesAndQuitReachesTheOuterLoop) {
  MessageLoop loop(MessageLoop::TYPE_UI);
  RecordingWindow window;
  std::string log;
  loop.task_runner()->PostTask(FROM_HERE, MakeClosure([&] {
                                 PostMessageW(window.hwnd(), kTestMessage, 3, 0);
                                 RunLoop nested;
                                 // Asked for before Run, so the nested loop ends by itself once it
                                 // has nothing left to do.
                                 nested.QuitWhenIdle();
                                 nested.Run();  // dispatches the message, then goes idle
                                 log += "nested-done;";
                                 // Nothing else ends the second nested loop, as no quit is
                                 // requested on it.
                                 PostQuitMessage(0);
                                 RunLoop second;
                                 second.Run();  // ended by WM_QUIT, which it posts again
                                 log += "second-done;";
                               }));
  loop.task_runner()->PostTask(FROM_HERE, Append(&log, "later;"));
  loop.Run();  // the reposted WM_QUIT ends this run too
  EXPECT_EQ((std::vector<WPARAM>{3}), window.received);
  // The "later;" task was queued before the run began, but neither nested loop ran it, and the
  // quit ended the outer run before its turn came.
  EXPECT_EQ("nested-done;second-done;", log);
  // The outer run posted it again for a loop outside it; there is none, so it is taken here.
  MSG quit;
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // With WM_QUIT out of the queue the loop can run again, and it reaches the waiting task before
  // it goes idle.
  loop.task_runner()->PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure());
  loop.Run();
  EXPECT_EQ("nested-done;second-done;later;", log);
}

TEST(MessagePumpForUITest, AWindowTimerStandsForThePendingDelayedTask) {
  auto loop = std::make_unique<MessageLoop>(MessageLoop::TYPE_UI);
  DWORD thread_id = GetCurrentThreadId();
  std::vector<winshim::test::TimerState> armed_while_pending, armed_after;
  TimeTicks due, ran;
  auto runner = loop->task_runner();
  // Posted from a running task, the delayed task reaches the pump on the very next turn, long
  // before it is due even on a loaded machine.
  runner->PostTask(FROM_HERE, MakeClosure([&] {
                     // Taken before the post, so the task's real deadline is at or after it and
                     // the check on ran cannot fail by rounding between two clock reads.
                     due = TimeTicks::Now() + TimeDelta::FromMilliseconds(200);
                     runner->PostDelayedTask(FROM_HERE,
                                             MakeClosure([&] { ran = TimeTicks::Now(); }),
                                             TimeDelta::FromMilliseconds(200));
                     // The snapshot needs a task of its own: the pump learns of the delayed task
                     // only after the current one returns.
                     runner->PostTask(FROM_HERE, MakeClosure([&] {
                                        armed_while_pending = winshim::test::ArmedTimers(thread_id);
                                      }));
                     // Due 10 ms after the measured task, so the loop does not quit before that
                     // one has run.
                     runner->PostDelayedTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure(),
                                             TimeDelta::FromMilliseconds(210));
                   }));
  loop->Run();
  // The loop must be destroyed before the timers are listed again, because its pump owns the
  // window that the timer belongs to.
  loop.reset();
  armed_after = winshim::test::ArmedTimers(thread_id);
  ASSERT_FALSE(ran.is_null());
  EXPECT_GE(ran, due);
  // Two delayed tasks are pending at the snapshot, at 200 and 210 ms, but a single timer covers
  // them. It is set for the nearer one, with what remains of its 200 ms: about 197 if 3 ms have
  // passed.
  ASSERT_EQ(1u, armed_while_pending.size());
  EXPECT_GE(armed_while_pending[0].requested_elapse, 10u);
  EXPECT_LE(armed_while_pending[0].requested_elapse, 200u);
  EXPECT_TRUE(armed_after.empty());  // the pump's window went, and its timer with it
}

TEST(MessagePumpForUITest, AWakeUpDispatchedOutsideARunLetsTheNextPostThrough) {
  MessagePumpForUI pump;
  DWORD thread_id = GetCurrentThreadId();
  pump.ScheduleWork();
  // A system modal loop takes the wake-up message while no run is active.
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_EQ(MessagePumpForUI::kMsgHaveWork, msg.message);
  DispatchMessageW(&msg);
  // This posts a message only if dispatching the first one cleared the pump's mark that a wake-up
  // is in flight. The first message has already been removed, so the count of 1 is the new one.
  pump.ScheduleWork();
  EXPECT_EQ(1u, winshim::test::CountPostedMessages(thread_id, MessagePumpForUI::kMsgHaveWork));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&msg);
}

}  // namespace
}  // namespace base
