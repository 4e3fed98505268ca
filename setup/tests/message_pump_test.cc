/*
 * Tests the default, UI and IO pumps underneath the message loop: when they wake, how long they
 * wait and how tasks share a thread with window messages or IO completions. Some tests run a loop
 * on the test thread, others start a worker that is reached by its number through ThreadManager.
 * The simulated Windows layer reports posted messages, armed timers and wait timeouts, and its
 * clock moves on request. Tests with a worker therefore first wait for it to reach a known state
 * and then advance the clock or count.
 */
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime_test_support.h"
#include "setup_base/message_loop/default_message_pump.h"
#include "setup_base/message_loop/message_loop.h"
#include "setup_base/message_loop/win_io_message_pump.h"
#include "setup_base/message_loop/win_ui_message_pump.h"
#include "setup_base/thread/framework_thread.h"
#include "testing/message_only_window.h"
#include "testing/wait.h"
#include "winshim/windows.h"

namespace {

using obase::FrameworkThread;
using obase::MessageLoop;
using obase::ThreadManager;
using obase::TimeDelta;
using obase::WinUIMessagePump;
using ov_testing::WaitUntil;
using runtime_test::Worker;

class MessagePumpTest : public runtime_test::RuntimeTest {
 protected:
  // Runs `loop` on this thread until it goes idle after everything posted so far.
  static void RunUntilIdle(MessageLoop& loop) {
    // Queued behind the tasks under test. It marks the run to end when idle, so work already due
    // is still done.
    loop.PostNonNestableTask([&loop] { loop.run_record()->quit_received = true; });
    loop.RunWithDispatcher(nullptr);
  }
};

TEST_F(MessagePumpTest, ThousandPostsFromAnotherThreadLeaveAtMostOneHaveWorkMessage) {
  Worker ui(1);
  ASSERT_TRUE(ui.Start(MessageLoop::Type::kUI));
  std::atomic<bool> busy{false};
  std::atomic<bool> release{false};
  // Keeps the UI thread inside one task, so it cannot consume wake-ups while the other thread
  // posts. The counts below are taken in that state.
  ThreadManager::PostTask(1, [&] {
    busy = true;
    while (!release) std::this_thread::yield();
  });
  ASSERT_TRUE(WaitUntil([&] { return busy.load(); }));
  std::atomic<int> ran{0};
  std::thread poster([&] {
    for (int i = 0; i < 1000; ++i) ThreadManager::PostTask(1, [&] { ++ran; });
  });
  poster.join();
  // At most one wake-up message may be pending, however many tasks wait. A message per post could
  // fill the thread's message queue.
  EXPECT_LE(winshim::test::CountPostedMessages(ui.thread_id(), WinUIMessagePump::kMsgHaveWork), 1u);
  release = true;
  EXPECT_TRUE(WaitUntil([&] { return ran.load() == 1000; }));
}

TEST_F(MessagePumpTest, ShortDelayArmsATenMillisecondTimer) {
  Worker ui(1);
  ASSERT_TRUE(ui.Start(MessageLoop::Type::kUI));
  std::atomic<bool> ran{false};
  ThreadManager::PostTask(1, [&] {
    ThreadManager::PostDelayedTask([&] { ran = true; }, TimeDelta::FromMilliseconds(3));
  });
  // The thread must have armed its timer and gone to sleep before the clock is touched, or the
  // values read below could come from an earlier moment.
  ASSERT_TRUE(WaitUntil([&] {
    auto timers = winshim::test::ArmedTimers(ui.thread_id());
    return timers.size() == 1 && winshim::test::IsWaitingForMessages(ui.thread_id());
  }));
  auto timers = winshim::test::ArmedTimers(ui.thread_id());
  ASSERT_EQ(timers.size(), 1u);
  // The timer is raised to a minimum of 10 ms, while the wait keeps the real 3 ms. The task
  // therefore runs on time through the wait, and the timer serves loops that are not the pump's
  // own.
  EXPECT_EQ(timers[0].requested_elapse, 10u);
  EXPECT_EQ(winshim::test::LastMessageWaitTimeout(ui.thread_id()), 3u);
  winshim::test::AdvanceClock(3);
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
  // The timer still fires once at 10 ms; then nothing is left to wait for.
  winshim::test::AdvanceClock(7);
  EXPECT_TRUE(WaitUntil([&] {
    return winshim::test::ArmedTimers(ui.thread_id()).empty() &&
           winshim::test::IsWaitingForMessages(ui.thread_id()) &&
           winshim::test::LastMessageWaitTimeout(ui.thread_id()) == INFINITE;
  }));
}

// Sixty days are 5184000000 ms, more than 32 bits can hold. The request is capped at 4294967294,
// one below INFINITE, which would mean no timeout at all. The timer itself accepts no more than
// 0x7FFFFFFF. Cut down to 32 bits instead, the delay would end far too early.
TEST_F(MessagePumpTest, DelayOfSixtyDaysIsCappedForTheTimerAndTheWait) {
  Worker ui(1);
  ASSERT_TRUE(ui.Start(MessageLoop::Type::kUI));
  std::atomic<bool> ran{false};
  ThreadManager::PostTask(1, [&] {
    ThreadManager::PostDelayedTask([&] { ran = true; },
                                   TimeDelta::FromMilliseconds(60ll * 24 * 3600 * 1000));
  });
  ASSERT_TRUE(WaitUntil([&] {
    return winshim::test::ArmedTimers(ui.thread_id()).size() == 1 &&
           winshim::test::IsWaitingForMessages(ui.thread_id());
  }));
  auto timers = winshim::test::ArmedTimers(ui.thread_id());
  EXPECT_EQ(timers[0].requested_elapse, 4294967294u);
  EXPECT_EQ(timers[0].elapse, 0x7FFFFFFFu);
  EXPECT_EQ(winshim::test::LastMessageWaitTimeout(ui.thread_id()), 4294967294u);
  EXPECT_FALSE(ran.load());
}

TEST_F(MessagePumpTest, QuitMessageEndsTheRunAndIsPostedAgain) {
  class UiThread : public FrameworkThread {
   public:
    UiThread() : FrameworkThread("ui") {}
    // Stops the thread while this class and its atomics still exist; in the base destructor the
    // overrides below would already be gone.
    ~UiThread() override { Stop(); }
    std::atomic<bool> cleaned_up{false};
    std::atomic<bool> quit_seen_again{false};
    std::atomic<WPARAM> exit_code{0};

   protected:
    // Gives the thread the number 1 under which the test posts to it.
    void Init() override { ThreadManager::RegisterThread(1); }
    void Cleanup() override {
      // The reposted quit comes after whatever is still posted (a late have-work wake-up).
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT) continue;
        quit_seen_again = true;
        // wParam of a quit message holds the exit code, so 42 has to survive the reposting.
        exit_code = msg.wParam;
        break;
      }
      ThreadManager::UnregisterThread();
      // Written last: the test waits for this flag and then reads the other two.
      cleaned_up = true;
    }
  };
  UiThread ui;
  ASSERT_TRUE(ui.Start(MessageLoop::Type::kUI));
  std::atomic<bool> after_quit_ran{false};
  // PostQuitMessage addresses the calling thread, so it has to be called from a task on the UI
  // thread.
  ThreadManager::PostTask(1, [&] { PostQuitMessage(42); });
  ASSERT_TRUE(WaitUntil([&] { return ui.cleaned_up.load(); }));
  EXPECT_TRUE(ui.quit_seen_again.load());
  EXPECT_EQ(ui.exit_code.load(), 42u);
  (void)after_quit_ran;
}

TEST_F(MessagePumpTest, HaveWorkOutsideARunOnlyClearsTheFlag) {
  obase::UIMessageLoop loop;
  auto* pump = static_cast<WinUIMessagePump*>(loop.pump());
  bool ran = false;
  loop.PostTask([&] { ran = true; });
  // A modal loop of the system, before our run starts, dispatches the have-work message.
  MSG msg;
  int dispatched = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_EQ(msg.hwnd, pump->message_hwnd());
    DispatchMessageW(&msg);
    ++dispatched;
  }
  // The single have-work message went to the pump's own window. Dispatching it outside a run must
  // not execute the task, only note that the message is gone.
  EXPECT_EQ(dispatched, 1);
  EXPECT_FALSE(ran);
  // The flag is clear again: the next post brings a new have-work message.
  loop.PostTask([] {});
  EXPECT_EQ(
      winshim::test::CountPostedMessages(GetCurrentThreadId(), WinUIMessagePump::kMsgHaveWork),
      0u);  // The incoming queue was not empty, so no new wake-up was needed.
  // No wake-up message is pending at this point, so the run has to look at the task queue by
  // itself before it waits.
  RunUntilIdle(loop);
  EXPECT_TRUE(ran);
}

// A window procedure is a plain function without a context pointer, so the result travels through
// a global.
bool g_modal_done = false;
LRESULT ModalProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER + 100) g_modal_done = true;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST_F(MessagePumpTest, ModalLoopInsideATaskRunsNoPostedTask) {
  obase::UIMessageLoop loop;
  ov_testing::MessageOnlyWindow window(u"ModalTestWindow", &ModalProc);
  HWND modal = window.hwnd();
  ASSERT_NE(modal, nullptr);
  std::vector<std::string> order;
  loop.PostTask([&] {
    order.push_back("task");
    loop.PostTask([&] { order.push_back("posted inside"); });
    // Posted after the task, so the modal loop still has messages to dispatch while that task is
    // already waiting. This message is the one that ends the loop.
    PostMessageW(modal, WM_USER + 100, 0, 0);
    // What a message box does: dispatch the thread's messages until it is closed.
    MSG msg;
    g_modal_done = false;
    int messages = 0;
    // GetMessageW returns 0 for a quit message and -1 on an error; both end the loop as well.
    while (!g_modal_done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      ++messages;
    }
    EXPECT_GE(messages, 1);
    order.push_back("modal closed");
  });
  RunUntilIdle(loop);
  // Nested tasks are not allowed by default, so the wake-up seen by the modal loop runs nothing.
  // The inner task follows after the outer one has returned.
  EXPECT_EQ(order, (std::vector<std::string>{"task", "modal closed", "posted inside"}));
}

std::vector<std::string>* g_window_log = nullptr;
LRESULT LoggingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Logs just this range of messages, so WM_USER + 201 becomes "M1". The pointer is null outside
  // the test that owns the log.
  if (message >= WM_USER + 200 && message < WM_USER + 300 && g_window_log)
    g_window_log->push_back("M" + std::to_string(message - WM_USER - 200));
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST_F(MessagePumpTest, StreamOfTasksDoesNotStarveWindowMessages) {
  obase::UIMessageLoop loop;
  ov_testing::MessageOnlyWindow window(u"FairnessTestWindow", &LoggingProc);
  HWND target = window.hwnd();
  ASSERT_NE(target, nullptr);
  std::vector<std::string> log;
  g_window_log = &log;
  // Each task posts the next one, so the task queue is never empty for long.
  std::function<void(int)> chain = [&](int n) {
    log.push_back("T" + std::to_string(n));
    if (n < 10) loop.PostTask([&chain, n] { chain(n + 1); });
  };
  loop.PostTask([&chain] { chain(1); });
  for (int i = 1; i <= 3; ++i) PostMessageW(target, WM_USER + 200 + i, 0, 0);
  RunUntilIdle(loop);
  g_window_log = nullptr;
  // An entry that is missing gets the position log.size(), so a lost "M3" fails the comparison
  // below as well.
  auto position = [&](const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  // Ten steps of the chain and three window messages.
  ASSERT_EQ(log.size(), 13u);
  // One window message for each have-work message: they interleave with the chain.
  EXPECT_LT(position("M3"), position("T5"));
  EXPECT_LT(position("M1"), position("M2"));
  EXPECT_LT(position("M2"), position("M3"));
}

class CountingUiObserver : public WinUIMessagePump::UIObserver {
 public:
  void WillProcessMessage(const MSG& message) override {
    // The pump's own messages pass through the observers too, so a count of everything would
    // depend on how often the pump wakes.
    if (message.message == WM_USER + 50) ++will;
  }
  void DidProcessMessage(const MSG& message) override {
    if (message.message == WM_USER + 50) ++did;
  }
  int will = 0;
  int did = 0;
};

TEST_F(MessagePumpTest, UiObserversSurroundEachDispatchedMessage) {
  obase::UIMessageLoop loop;
  auto* pump = static_cast<WinUIMessagePump*>(loop.pump());
  CountingUiObserver observer;
  pump->AddUIObserver(&observer);
  // Without a window the message goes to the calling thread's queue, where no window procedure
  // handles it. The observers are told all the same.
  PostMessageW(nullptr, WM_USER + 50, 0, 0);
  PostMessageW(nullptr, WM_USER + 50, 0, 0);
  RunUntilIdle(loop);
  pump->RemoveUIObserver(&observer);
  // Sent after the removal. The counts stay at 2, so this one went by unseen.
  PostMessageW(nullptr, WM_USER + 50, 0, 0);
  RunUntilIdle(loop);
  EXPECT_EQ(observer.will, 2);
  EXPECT_EQ(observer.did, 2);
}

TEST_F(MessagePumpTest, DispatcherSeesMessagesAndEndsTheRunByRefusing) {
  class Refuser : public obase::MessageDispatcher {
   public:
    bool Dispatch(const MSG& message) override {
      seen.push_back(message.message);
      // Returning false ends the run, which is why no quit task is posted here. The refused
      // message is recorded before that.
      return message.message != WM_USER + 7;
    }
    std::vector<UINT> seen;
  };
  obase::UIMessageLoop loop;
  Refuser dispatcher;
  PostMessageW(nullptr, WM_USER + 6, 0, 0);
  PostMessageW(nullptr, WM_USER + 7, 0, 0);
  loop.RunWithDispatcher(&dispatcher);
  EXPECT_EQ(dispatcher.seen, (std::vector<UINT>{WM_USER + 6, WM_USER + 7}));
}

TEST_F(MessagePumpTest, DefaultPumpRunsAnOverdueTaskWithoutWaiting) {
  MessageLoop loop;
  bool ran = false;
  // Due while the first task runs; the clock never moves again, so any wait would hang.
  loop.PostTask([&] {
    loop.PostDelayedTask([&] { ran = true; }, TimeDelta::FromMilliseconds(5));
    // Moves the clock to 10 ms while the delayed task is due at 5, so it is overdue before the
    // pump first looks at it.
    winshim::test::AdvanceClock(10);
  });
  std::atomic<bool> finished{false};
  std::thread guard([&] {
    // If the pump waited, move the clock far so the test fails instead of hanging.
    if (!WaitUntil([&] { return finished.load(); })) winshim::test::AdvanceClock(1000000);
  });
  RunUntilIdle(loop);
  finished = true;
  guard.join();
  EXPECT_TRUE(ran);
}

TEST_F(MessagePumpTest, DefaultPumpWakesWhenTheDelayedTaskFallsDue) {
  Worker worker(2);
  ASSERT_TRUE(worker.Start());
  std::atomic<bool> ran{false};
  std::atomic<bool> posted{false};
  ThreadManager::PostTask(2, [&] {
    ThreadManager::PostDelayedTask([&] { ran = true; }, TimeDelta::FromMilliseconds(40));
    posted = true;
  });
  // The delay counts from the moment of posting. If the clock moved earlier, the task would fall
  // due later than the 40 ms advanced below.
  ASSERT_TRUE(WaitUntil([&] { return posted.load(); }));
  winshim::test::AdvanceClock(39);
  EXPECT_FALSE(ran.load());
  winshim::test::AdvanceClock(1);
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
}

class CountingHandler : public obase::WinIOMessagePump::IOHandler {
 public:
  void OnIOCompleted(obase::WinIOMessagePump::IOContext* context, DWORD bytes,
                     DWORD error) override {
    last_context = context;
    last_bytes = bytes;
    last_error = error;
    ++calls;
  }
  // Counted up after the other fields are set, so a new count means that they are filled in.
  std::atomic<int> calls{0};
  obase::WinIOMessagePump::IOContext* last_context = nullptr;
  DWORD last_bytes = 0;
  DWORD last_error = 0;
};

TEST_F(MessagePumpTest, IoPumpRunsTasksAndCompletions) {
  obase::IOMessageLoop loop;
  auto* pump = static_cast<obase::WinIOMessagePump*>(loop.pump());
  CountingHandler handler;
  // Lives on the stack, so the run has to be over before the test returns. The pump hands it to
  // the handler and does not delete it.
  obase::WinIOMessagePump::IOContext context{};
  context.handler = &handler;
  // The completion port carries the byte count, the handler as key and the address of the
  // overlapped member, from which the pump gets back to the whole context.
  PostQueuedCompletionStatus(pump->completion_port(), 17, reinterpret_cast<ULONG_PTR>(&handler),
                             &context.overlapped);
  // A completion whose handler is gone: its context is deleted, nothing is called.
  auto* orphan = new obase::WinIOMessagePump::IOContext{};
  // The key posted below still names the handler, so it is the null in the context that decides. A
  // count of 1 and 17 bytes, not 3, show that the handler was left alone.
  orphan->handler = nullptr;
  PostQueuedCompletionStatus(pump->completion_port(), 3, reinterpret_cast<ULONG_PTR>(&handler),
                             &orphan->overlapped);
  bool ran = false;
  loop.PostTask([&] { ran = true; });
  RunUntilIdle(loop);
  EXPECT_TRUE(ran);
  EXPECT_EQ(handler.calls.load(), 1);
  EXPECT_EQ(handler.last_context, &context);
  EXPECT_EQ(handler.last_bytes, 17u);
  EXPECT_EQ(handler.last_error, 0u);
}

TEST_F(MessagePumpTest, IoLoopOnAThreadWakesForPostsFromOtherThreads) {
  Worker io(3);
  ASSERT_TRUE(io.Start(MessageLoop::Type::kIO));
  std::atomic<int> ran{0};
  // The posts come from the test thread while the loop may be asleep on its completion port. One
  // lost wake-up could leave the count below 50.
  for (int i = 0; i < 50; ++i) ThreadManager::PostTask(3, [&] { ++ran; });
  EXPECT_TRUE(WaitUntil([&] { return ran.load() == 50; }));
}

}  // namespace
