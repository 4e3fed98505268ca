/*
 * Checks the life of a MessageOnlyWindow: its messages reach the given procedure, and its end
 * destroys the window and frees the class name. RecordingProc notes each message in t_seen for the
 * tests to compare. They share one class name, so a window that left its class registered would
 * make the next creation fail.
 */
#include "testing/message_only_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace ov_testing {
namespace {

// One list per thread, as a window's procedure runs on the thread that made the window. It
// outlives a test, so tests clear it before they compare.
thread_local std::vector<UINT> t_seen;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  t_seen.push_back(message);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST(MessageOnlyWindowTest, APostedMessageReachesItsProcedure) {
  t_seen.clear();
  MessageOnlyWindow window(u"MessageOnlyWindowTest", &RecordingProc);
  ASSERT_NE(window.hwnd(), nullptr);
  EXPECT_TRUE(IsWindow(window.hwnd()));
  // Creating the window already sent messages to the procedure; they are dropped here.
  t_seen.clear();
  ASSERT_TRUE(PostMessageW(window.hwnd(), WM_USER + 1, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, window.hwnd());
  DispatchMessageW(&msg);
  EXPECT_EQ(t_seen, std::vector<UINT>{WM_USER + 1});
}

TEST(MessageOnlyWindowTest, GoingAwayDestroysTheWindowAndFreesTheClassName) {
  HWND hwnd = nullptr;
  {
    MessageOnlyWindow window(u"MessageOnlyWindowTest", &RecordingProc);
    hwnd = window.hwnd();
    ASSERT_NE(hwnd, nullptr);
  }
  EXPECT_FALSE(IsWindow(hwnd));
  MessageOnlyWindow again(u"MessageOnlyWindowTest", &RecordingProc);
  EXPECT_NE(again.hwnd(), nullptr);
}

TEST(MessageOnlyWindowTest, AWindowDestroyedByTheTestIsNotDestroyedTwice) {
  {
    MessageOnlyWindow window(u"MessageOnlyWindowTest", &RecordingProc);
    ASSERT_NE(window.hwnd(), nullptr);
    t_seen.clear();
    ASSERT_TRUE(DestroyWindow(window.hwnd()));
  }
  // Compared after the object is gone, so messages caused by its destructor would show up too.
  EXPECT_EQ(t_seen, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

TEST(MessageOnlyWindowTest, AClassNameInUseGivesNoWindowAndLeavesTheOtherAlone) {
  MessageOnlyWindow first(u"MessageOnlyWindowTest", &RecordingProc);
  ASSERT_NE(first.hwnd(), nullptr);
  {
    MessageOnlyWindow second(u"MessageOnlyWindowTest", &RecordingProc);
    EXPECT_EQ(second.hwnd(), nullptr);
  }
  EXPECT_TRUE(IsWindow(first.hwnd()));
  // The class is still registered: the failed one did not unregister it.
  MessageOnlyWindow third(u"MessageOnlyWindowTest", &RecordingProc);
  EXPECT_EQ(third.hwnd(), nullptr);
}

}  // namespace
}  // namespace ov_testing
