/*
 * Exercises a thread's message queue: window creation and destruction, retrieval order, filters,
 * timers, waits and posts between threads. The fixture registers one window class whose procedure
 * logs into thread-local storage, so a test sees what was handled on its own thread. Messages
 * taken from the queue are examined directly and not dispatched, so the log holds just those sent
 * straight to the procedure. TearDown empties the queue, destroys the windows and then unregisters
 * the class, in that order, because a class with live windows cannot be unregistered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "testing/wait.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

struct RecordedMessage {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
thread_local std::vector<RecordedMessage> t_seen;
// What RecordingProc answers to WM_CREATE; -1 makes the creation fail. Being thread-local, it
// starts at 0 on a helper thread, whatever the test thread has set.
thread_local LRESULT t_create_result = 0;
thread_local void* t_create_param = nullptr;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  t_seen.push_back(RecordedMessage{message, wparam, lparam});
  // The CREATESTRUCTW is good only during this message, so the parameter is copied out now.
  if (message == WM_NCCREATE)
    t_create_param = reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams;
  if (message == WM_CREATE) return t_create_result;
  // WM_NCCREATE must reach the default procedure too, since a zero answer to it would abandon the
  // creation.
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_seen.clear();
    t_create_result = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"QueueTestWindow";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override {
    MSG msg;
    // Tests share a thread and so its queue; a leftover post or quit would turn up in the next
    // test.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // A test may already have destroyed some of these, hence the check on each handle.
    for (HWND hwnd : windows_)
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    UnregisterClassW(u"QueueTestWindow", GetModuleHandleW(nullptr));
    winshim::test::SetManualClock(false);
  }
  // Makes a message-only window and remembers it for TearDown. Returns null, and records nothing,
  // when creation fails.
  HWND MakeWindow() {
    HWND hwnd = CreateWindowExW(0, u"QueueTestWindow", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd) windows_.push_back(hwnd);
    return hwnd;
  }
  std::vector<HWND> windows_;
};

TEST_F(QueueTest, RegisteringAClassTwiceFailsWithAlreadyExists) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &RecordingProc;
  wc.lpszClassName = u"QueueTestWindow";
  // The instance is left null here, while SetUp gave the module handle; the names must clash all
  // the same.
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(QueueTest, CreateSendsCreationMessagesWithTheCreateParameter) {
  int marker = 0;
  HWND hwnd = CreateWindowExW(0, u"QueueTestWindow", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), &marker);
  ASSERT_NE(hwnd, nullptr);
  windows_.push_back(hwnd);
  ASSERT_EQ(t_seen.size(), 3u);
  EXPECT_EQ(t_seen[0].message, WM_NCCREATE);
  EXPECT_EQ(t_create_param, &marker);
  EXPECT_EQ(t_seen[1].message, WM_NCCALCSIZE);
  EXPECT_EQ(t_seen[2].message, WM_CREATE);
  EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(QueueTest, CreateResultMinusOneDestroysTheWindow) {
  t_create_result = -1;
  EXPECT_EQ(MakeWindow(), nullptr);
  // Stops the test before `size() - 2` could wrap round on a shorter log.
  ASSERT_GE(t_seen.size(), 2u);
  EXPECT_EQ(t_seen[t_seen.size() - 2].message, WM_DESTROY);
  EXPECT_EQ(t_seen.back().message, WM_NCDESTROY);
}

TEST_F(QueueTest, DestroyInvalidatesTheHandleAndDropsItsMessages) {
  HWND hwnd = MakeWindow();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(UnregisterClassW(u"QueueTestWindow", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER, 1, 2));
  ASSERT_NE(SetTimer(hwnd, 5, 10, nullptr), 0u);
  // Drops the creation messages, so the log holds just what DestroyWindow sends.
  t_seen.clear();
  ASSERT_TRUE(DestroyWindow(hwnd));
  ASSERT_EQ(t_seen.size(), 2u);
  EXPECT_EQ(t_seen[0].message, WM_DESTROY);
  EXPECT_EQ(t_seen[1].message, WM_NCDESTROY);
  EXPECT_FALSE(IsWindow(hwnd));
  MSG msg;
  // The WM_USER posted above was never taken; it has to vanish with its window.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(winshim::test::ArmedTimers(GetCurrentThreadId()).empty());
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(QueueTest, RetrievalOrderIsPostedThenQuitThenTimers) {
  winshim::test::SetManualClock(true);
  HWND hwnd = MakeWindow();
  // The timer is made due first, then quit is asked for, then the posts are made, the reverse of
  // the expected order. Arrival time therefore cannot explain the result.
  SetTimer(hwnd, 7, 10, nullptr);
  winshim::test::AdvanceClock(10);
  PostQuitMessage(3);
  PostMessageW(hwnd, WM_USER + 1, 0, 0);
  PostMessageW(nullptr, WM_USER + 2, 0, 0);
  MSG msg;
  std::vector<UINT> order;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(msg.message);
    if (msg.message == WM_QUIT) {
      EXPECT_EQ(msg.wParam, 3u);
    }
    // Ends the loop if a message is never really removed, so that a failure shows as a wrong list
    // and not as a hang.
    if (order.size() > 10) break;
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT, WM_TIMER}));
}

TEST_F(QueueTest, FiltersSelectByRangeAndWindowAndNoRemoveKeeps) {
  HWND a = MakeWindow();
  HWND b = MakeWindow();
  PostMessageW(a, WM_USER, 0, 0);
  PostMessageW(b, WM_MOUSEMOVE, 0, 0);
  PostMessageW(nullptr, WM_USER + 5, 0, 0);
  MSG msg;
  // The message for `a` was posted earlier but lies outside the mouse range, so the search has to
  // pass over it and leave it queued.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, b);
  ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_MOUSEMOVE);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE));
  // A window of -1 selects messages posted to no window, so the older one for `a` is skipped
  // again.
  ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 5u);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
}

TEST_F(QueueTest, QuitWaitsForPostedMessagesAndStaysUntilRemoved) {
  PostQuitMessage(9);
  PostMessageW(nullptr, WM_USER, 0, 0);
  MSG msg;
  // The quit is held back while any posted message remains, even one that this filter would not
  // select.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) == FALSE);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  // GetMessageW returns 0 for WM_QUIT and, unlike the peek above, takes it off the queue.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 9u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, TimerElapseIsClampedAndReplacedAndReportedAsRequested) {
  HWND hwnd = MakeWindow();
  SetTimer(hwnd, 1, 3, nullptr);
  SetTimer(hwnd, 2, 4294967294u, nullptr);
  auto timers = winshim::test::ArmedTimers(GetCurrentThreadId());
  ASSERT_EQ(timers.size(), 2u);
  // Elapse times are clamped to 10..0x7FFFFFFF: 3 becomes 10 and 4294967294 becomes 2147483647.
  // The requested value is kept beside the clamped one.
  EXPECT_EQ(timers[0].requested_elapse, 3u);
  EXPECT_EQ(timers[0].elapse, 10u);
  EXPECT_EQ(timers[1].requested_elapse, 4294967294u);
  EXPECT_EQ(timers[1].elapse, 0x7FFFFFFFu);
  // The same window and id replace the timer, so the list still has two entries.
  SetTimer(hwnd, 1, 50, nullptr);
  timers = winshim::test::ArmedTimers(GetCurrentThreadId());
  ASSERT_EQ(timers.size(), 2u);
  EXPECT_EQ(timers[0].elapse, 50u);
  EXPECT_TRUE(KillTimer(hwnd, 1));
  EXPECT_FALSE(KillTimer(hwnd, 1));
}

TEST_F(QueueTest, TimerFiresOnTheManualClockAndIsCoalesced) {
  winshim::test::SetManualClock(true);
  HWND hwnd = MakeWindow();
  SetTimer(hwnd, 4, 20, nullptr);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // One millisecond short of due. The next move brings the total to 119, past the due times 20,
  // 40, 60, 80 and 100.
  winshim::test::AdvanceClock(19);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  winshim::test::AdvanceClock(100);  // Several periods late: still one message.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // A full period after the last message, so the timer must have stayed armed.
  winshim::test::AdvanceClock(20);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, WaitReturnsAtOnceWhenAnythingIsQueued) {
  PostMessageW(nullptr, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));  // Already seen still counts.
  // MWMO_INPUTAVAILABLE makes input that was already peeked at count. Without it the wait would
  // look for new input only and, being INFINITE, would not return.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
            WAIT_OBJECT_0);
}

TEST_F(QueueTest, WaitTimesOutOnTheManualClock) {
  winshim::test::SetManualClock(true);
  std::atomic<bool> done{false};
  // The timeout runs on the manual clock, so it has to be moved while this thread is blocked.
  std::thread ticker([&] {
    while (!done) {
      winshim::test::AdvanceClock(10);
      std::this_thread::yield();
    }
  });
  DWORD before = timeGetTime();
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
            WAIT_TIMEOUT);
  DWORD waited = timeGetTime() - before;
  done = true;
  ticker.join();
  EXPECT_GE(waited, 50u);
  EXPECT_EQ(winshim::test::LastMessageWaitTimeout(GetCurrentThreadId()), 50u);
}

TEST_F(QueueTest, WaitWakesForATimerFallingDue) {
  winshim::test::SetManualClock(true);
  // WAIT_OBJECT_0 is 0, so a start value of 0 would let a result that was never written pass.
  std::atomic<DWORD> result{12345};
  std::atomic<DWORD> tid{0};
  // Windows and timers belong to the thread that makes them, so the waiter creates, waits and
  // destroys by itself.
  std::thread waiter([&] {
    HWND hwnd = MakeWindow();
    SetTimer(hwnd, 1, 30, nullptr);
    tid = GetCurrentThreadId();
    result = MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    DestroyWindow(hwnd);
  });
  // Moving the clock before the waiter blocks would leave the timer due on entry, and the wake-up
  // itself would go untested.
  ASSERT_TRUE(ov_testing::WaitUntil(
      [&] { return tid.load() != 0 && winshim::test::IsWaitingForMessages(tid.load()); }));
  winshim::test::AdvanceClock(30);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

TEST_F(QueueTest, PostFromAnotherThreadWakesTheOwner) {
  std::atomic<DWORD> tid{0};
  std::atomic<bool> got{false};
  std::thread owner([&] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // Creates the queue.
    // Published only once the queue exists, because a post to a thread without a queue fails.
    tid = GetCurrentThreadId();
    // The result must be above 0: 0 means WM_QUIT and -1 means an error.
    if (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message == WM_USER + 9) got = true;
  });
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return tid.load() != 0; }));
  ASSERT_TRUE(PostThreadMessageW(tid, WM_USER + 9, 0, 0));
  owner.join();
  EXPECT_TRUE(got.load());
  EXPECT_FALSE(PostThreadMessageW(tid, WM_USER, 0, 0));  // The queue went with its thread.
}

TEST_F(QueueTest, QueueStatusReportsPostedMessagesButNeverSentOnes) {
  EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
  PostMessageW(nullptr, WM_USER, 0, 0);
  // The high word tells which kinds are in the queue now; the low word tells which have arrived
  // since the last query.
  EXPECT_EQ(GetQueueStatus(QS_SENDMESSAGE) >> 16, 0u);
  EXPECT_NE(GetQueueStatus(QS_POSTMESSAGE) >> 16, 0u);
  EXPECT_EQ(GetQueueStatus(QS_MOUSE) >> 16, 0u);
}

}  // namespace
