/*
 * Exercises the shim's events, threads, clocks, calendar conversion and completion ports through
 * the Win32 calls themselves. Tests that depend on time switch to a manual clock, which moves on
 * when AdvanceClock is called; one that blocks in a timed wait therefore needs a second thread to
 * push it. The fixture puts the clock mode and the tick offset back after each test, so neither
 * leaks into the next. Thread functions hand their results back through file-level atomics, which
 * keep their values from one test to another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

class KernelTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so the restore belongs here and not at the end of
  // each test body.
  void TearDown() override {
    winshim::test::SetManualClock(false);
    winshim::test::SetTickOffset(0);
  }
};

TEST_F(KernelTest, AutoResetEventReleasesOneWaitAndResets) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(KernelTest, ManualResetEventStaysSignalled) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST_F(KernelTest, EventWaitTimesOutOnTheManualClock) {
  winshim::test::SetManualClock(true);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> done{false};
  // The wait's limit is measured on the manual clock, so somebody has to move it while this thread
  // is blocked.
  std::thread ticker([&] {
    while (!done) {
      winshim::test::AdvanceClock(10);
      std::this_thread::yield();
    }
  });
  DWORD before = timeGetTime();
  EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);
  // Unsigned subtraction gives the right span even if the tick count wraps between the two
  // readings.
  DWORD waited = timeGetTime() - before;
  // Must come before the join, as the ticker loops until it sees the flag.
  done = true;
  ticker.join();
  // A lower bound only: the ticker moves in steps of 10 and may run on after the wait has expired.
  EXPECT_GE(waited, 100u);
  CloseHandle(event);
}

std::atomic<int> g_ran{0};
// Reads its step through a pointer to the caller's local variable, so the caller must wait for the
// thread before that variable goes out of scope.
unsigned CountRun(void* arg) {
  g_ran += *static_cast<int*>(arg);
  return 0;
}

TEST_F(KernelTest, ThreadRunsAndJoins) {
  g_ran = 0;
  int step = 5;
  unsigned tid = 0;
  std::uintptr_t handle = _beginthreadex(nullptr, 0, &CountRun, &step, 0, &tid);
  ASSERT_GT(handle, 1u);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(g_ran.load(), 5);
  EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(handle)));
}

std::atomic<HANDLE> g_self{nullptr};
std::atomic<DWORD> g_self_wait{0};
std::atomic<DWORD> g_self_error{0};
// The new thread can start running before _beginthreadex has returned its handle to the test, so
// it spins until the handle has been stored.
unsigned WaitForSelf(void*) {
  while (!g_self) std::this_thread::yield();
  g_self_wait = WaitForSingleObject(g_self, INFINITE);
  // The last error belongs to the calling thread, so it has to be read here and carried out in an
  // atomic.
  g_self_error = GetLastError();
  return 0;
}

TEST_F(KernelTest, ThreadWaitingForItselfFailsInsteadOfDeadlocking) {
  g_self = nullptr;  // a handle closed by an earlier run must never reach the new thread
  std::uintptr_t handle = _beginthreadex(nullptr, 0, &WaitForSelf, nullptr, 0, nullptr);
  g_self = reinterpret_cast<HANDLE>(handle);
  EXPECT_EQ(WaitForSingleObject(g_self, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(g_self_wait.load(), WAIT_FAILED);
  EXPECT_EQ(g_self_error.load(), ERROR_POSSIBLE_DEADLOCK);
  CloseHandle(g_self);
}

TEST_F(KernelTest, PriorityIsRecorded) {
  int step = 0;
  std::uintptr_t handle = _beginthreadex(nullptr, 0, &CountRun, &step, 0, nullptr);
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_NORMAL);
  SetThreadPriority(h, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_BELOW_NORMAL);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}

TEST_F(KernelTest, TickCountWrapsAt32Bits) {
  winshim::test::SetManualClock(true);
  DWORD now = timeGetTime();
  // Picks the offset that brings the count to its last value: at 1000 it is 4294966295, and the
  // sum is 4294967295. One more millisecond then wraps to 0.
  winshim::test::SetTickOffset(0xFFFFFFFFu - now);
  EXPECT_EQ(timeGetTime(), 0xFFFFFFFFu);
  winshim::test::AdvanceClock(1);
  EXPECT_EQ(timeGetTime(), 0u);
  EXPECT_EQ(GetTickCount(), 0u);
}

TEST_F(KernelTest, PerformanceCounterCountsNanosecondsOfTheSharedClock) {
  winshim::test::SetManualClock(true);
  LARGE_INTEGER frequency{}, before{}, after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000);
  QueryPerformanceCounter(&before);
  winshim::test::AdvanceClock(3);
  QueryPerformanceCounter(&after);
  EXPECT_EQ(after.QuadPart - before.QuadPart, 3000000);
}

TEST_F(KernelTest, SystemTimeConvertsToCalendarFields) {
  // 2001-02-03 04:05:06.789 UTC.
  std::uint64_t ticks = (981173106ull * 10000000ull + 7890000ull) + 116444736000000000ull;
  // FILETIME counts units of 100 ns from 1601, so the seconds are scaled by 10,000,000, 0.789 s
  // adds 7,890,000, and the last term moves the start from 1970. The low half comes first.
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 2001);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 3);
  // Days count from Sunday as 0, so 6 is Saturday.
  EXPECT_EQ(st.wDayOfWeek, 6);
  EXPECT_EQ(st.wHour, 4);
  EXPECT_EQ(st.wMinute, 5);
  EXPECT_EQ(st.wSecond, 6);
  EXPECT_EQ(st.wMilliseconds, 789);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // One step of the high half is 2^32 units, about 429 seconds, so the high halves alone settle
  // the comparison.
  EXPECT_GT(now.dwHighDateTime, ft.dwHighDateTime);
}

TEST_F(KernelTest, CompletionPortDeliversPacketsInOrderAndTimesOut) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  ASSERT_NE(port, nullptr);
  OVERLAPPED a{}, b{};
  PostQueuedCompletionStatus(port, 1, 11, &a);
  PostQueuedCompletionStatus(port, 2, 22, &b);
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* ov = nullptr;
  ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
  EXPECT_EQ(bytes, 1u);
  EXPECT_EQ(key, 11u);
  EXPECT_EQ(ov, &a);
  ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
  EXPECT_EQ(ov, &b);
  // The port is now empty. A null `ov` tells a timeout from a packet whose operation failed.
  EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
  EXPECT_EQ(ov, nullptr);
  EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
  CloseHandle(port);
}

}  // namespace
