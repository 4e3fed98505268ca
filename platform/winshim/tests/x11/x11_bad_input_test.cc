#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_window_class.h"
#include "testing/private_display.h"
#include "testing/private_x_server.h"
#include "testing/private_x_sockets.h"
#include "testing/users_socket.h"
#include "winshim/test.h"
#include "winshim/window_system.h"
#include "winshim/windows.h"

// Last: Xlib's macros (None, Status) clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

std::vector<UINT> g_seen;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  g_seen.push_back(message);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool Saw(UINT message) {
  for (UINT seen : g_seen)
    if (seen == message) return true;
  return false;
}

HWND MakeShownWindow(const window_test::TestWindowClass& window_class) {
  HWND hwnd = window_class.MakePopup(10, 10, 60, 40);
  ShowWindow(hwnd, SW_SHOW);
  winshim::test::PumpUntilIdle();
  return hwnd;
}

// Exit codes of the child that loses its display, one per way of failing.
enum LostDisplayOutcome {
  kAllWell = 0,
  kNoServer = 10,
  kNoBackend,
  kNoWindow,
  kLoopDidNotFail,
  kWrongError,
  kWindowNotDestroyed,
  kNewWindowAllowed,
};

int LoseTheDisplayWhileAWindowIsOpen() {
  ov_testing::PrivateXServer server;
  if (!server.ok()) return kNoServer;
  setenv("DISPLAY", server.display().c_str(), 1);
  if (!winshim::test::UseBackend("x11")) return kNoBackend;
  window_test::TestWindowClass window_class(u"BadInputWindow", &RecordingProc);
  HWND hwnd = MakeShownWindow(window_class);
  if (!hwnd) return kNoWindow;
  PostMessageW(hwnd, WM_USER, 0, 0);
  server.Kill();
  MSG msg;
  BOOL result;
  while ((result = GetMessageW(&msg, nullptr, 0, 0)) > 0) DispatchMessageW(&msg);
  if (result != -1) return kLoopDidNotFail;
  if (GetLastError() != ERROR_DEVICE_NOT_CONNECTED) return kWrongError;
  if (IsWindow(hwnd) || !Saw(WM_DESTROY)) return kWindowNotDestroyed;
  if (window_class.MakePopup(0, 0, 10, 10)) return kNewWindowAllowed;
  return kAllWell;
}

TEST(X11BadInputTest, ADisplayThatGoesAwayEndsTheLoopWithAnErrorAndDestroysTheWindows) {
  // A process of its own: the display is chosen once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(LoseTheDisplayWhileAWindowIsOpen()), ::testing::ExitedWithCode(kAllWell),
              "");
}

// X11 asked for where no display opens: never the invisible headless screen. The window made
// first is lost at the first look for messages, like one on a display that went away.
int AskForX11WithoutADisplay(const char* display) {
  if (display)
    setenv("DISPLAY", display, 1);
  else
    unsetenv("DISPLAY");
  setenv("WINSHIM_BACKEND", "x11", 1);
  if (winshim::WindowSystemName() != "x11") return kNoBackend;
  window_test::TestWindowClass window_class(u"NoDisplayWindow", &RecordingProc);
  HWND hwnd = window_class.MakePopup(10, 10, 60, 40);
  if (!hwnd) return kNoWindow;
  ShowWindow(hwnd, SW_SHOW);
  MSG msg;
  BOOL result;
  while ((result = GetMessageW(&msg, nullptr, 0, 0)) > 0) DispatchMessageW(&msg);
  if (result != -1) return kLoopDidNotFail;
  if (GetLastError() != ERROR_DEVICE_NOT_CONNECTED) return kWrongError;
  if (IsWindow(hwnd)) return kWindowNotDestroyed;
  if (window_class.MakePopup(0, 0, 10, 10)) return kNewWindowAllowed;
  // Asking again does not bring the headless screen either.
  if (winshim::ChooseWindowSystem("headless") || winshim::ChooseWindowSystem("x11"))
    return kNoBackend;
  return kAllWell;
}

TEST(X11BadInputTest, X11AskedForWithoutADisplayNeverFallsBackToTheHeadlessScreen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No DISPLAY at all, and one that names a server nobody runs.
  EXPECT_EXIT(std::exit(AskForX11WithoutADisplay(nullptr)), ::testing::ExitedWithCode(kAllWell),
              "no X display");
  EXPECT_EXIT(std::exit(AskForX11WithoutADisplay(":4097")), ::testing::ExitedWithCode(kAllWell),
              "no X display");
}

// A WINSHIM_BACKEND that names no window system (an empty one too) is refused by name, never taken
// as unset: no window system is reachable, and the refusal says why.
int AskForAWindowSystemThatIsNone(const char* backend) {
  setenv("WINSHIM_BACKEND", backend, 1);
  if (winshim::WindowSystemName() != "x11") return kNoBackend;
  if (winshim::WindowSystemRefusal().find("WINSHIM_BACKEND is \"") != 0) return kWrongError;
  window_test::TestWindowClass window_class(u"NoSystemWindow", &RecordingProc);
  HWND hwnd = window_class.MakePopup(10, 10, 60, 40);
  if (!hwnd) return kNoWindow;
  MSG msg;
  BOOL result;
  while ((result = GetMessageW(&msg, nullptr, 0, 0)) > 0) DispatchMessageW(&msg);
  if (result != -1) return kLoopDidNotFail;
  return kAllWell;
}

TEST(X11BadInputTest, AWindowSystemVariableThatNamesNoneIsRefusedByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(AskForAWindowSystemThatIsNone("bogus")),
              ::testing::ExitedWithCode(kAllWell), "WINSHIM_BACKEND is \"bogus\": it takes x11");
  EXPECT_EXIT(std::exit(AskForAWindowSystemThatIsNone("")), ::testing::ExitedWithCode(kAllWell),
              "WINSHIM_BACKEND is \"\": it takes x11");
  EXPECT_EXIT(std::exit(AskForAWindowSystemThatIsNone("x11\xFF")),
              ::testing::ExitedWithCode(kAllWell), "WINSHIM_BACKEND is \"x11\\\\xff\"");
}

// Root's windows go to the display's server alone. Its server listens on its socket file only;
// another user who holds the display's abstract name, which Xlib asks first, gets no connection
// of root's window: X11 is refused, and says why. Once the name is free, the window opens on the
// server, and root holds the name from its look on.
int AsRootOpenTheDisplayWhoseNameAnotherUserTook(uid_t nobody) {
  if (!ov_testing::UsePrivateXSockets()) return kNoServer;
  ov_testing::PrivateXServer server(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  if (!server.ok()) return kNoServer;
  setenv("DISPLAY", server.display().c_str(), 1);
  const std::string name = "/tmp/.X11-unix/X" + server.display().substr(1);
  {
    ov_testing::UsersSocket theirs(nobody, name, true);
    if (!theirs.bound()) return kNoServer;
    if (winshim::ChooseWindowSystem("x11")) return kNewWindowAllowed;
    const std::string expected = "the display " + server.display() +
                                 " is offered by more than one user: its abstract socket @" + name +
                                 " by user nobody (uid " + std::to_string(nobody) +
                                 "), its socket file " + name + " by user root (uid 0)";
    if (winshim::WindowSystemRefusal() != expected) return kWrongError;
  }
  if (!winshim::ChooseWindowSystem("x11")) return kNoBackend;
  window_test::TestWindowClass window_class(u"RootsWindow", &RecordingProc);
  HWND hwnd = MakeShownWindow(window_class);
  if (!hwnd) return kNoWindow;
  ov_testing::UsersSocket theirs(nobody, name, true);
  DestroyWindow(hwnd);
  if (theirs.error() != EADDRINUSE) return kLoopDidNotFail;
  return kAllWell;
}

// Runs `scenario` as root, with the user nobody for the other user, in a process of its own (the
// display is chosen once per process), and expects it to end well; skipped where that cannot be.
void RunAsRootApart(int (*scenario)(uid_t nobody)) {
  const struct passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  const std::string why_not = ov_testing::PrivateXSocketsWhyNot();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uid_t uid = nobody->pw_uid;
  EXPECT_EXIT(std::exit(scenario(uid)), ::testing::ExitedWithCode(kAllWell), "");
}

TEST(X11BadInputTest, AsRootTheWindowOpensOnlyOnTheDisplaysServer) {
  RunAsRootApart(AsRootOpenTheDisplayWhoseNameAnotherUserTook);
}

// Root's window never reaches another user's TCP port of the display. Root's server listens on its
// socket file alone and the user on the display's port, on both loopbacks: by whatever name of
// this machine, X11 is refused, says why, and the user's port takes no connection (root's cookie
// would go with it). Root's server on its port alone is reached there.
int AsRootOpenADisplayWhosePortAnotherUserHolds(uid_t nobody) {
  if (!ov_testing::UsePrivateXSockets()) return kNoServer;
  ov_testing::PrivateXServer server(std::nullopt, ov_testing::XListening::kSocketFileOnly);
  if (!server.ok()) return kNoServer;
  const std::string display = server.display();
  const std::string port = std::to_string(6000 + std::stoi(display.substr(1)));
  {
    using Kind = ov_testing::UsersSocket::Kind;
    ov_testing::UsersSocket v4(nobody, "127.0.0.1:" + port, true, Kind::kTcp);
    ov_testing::UsersSocket v6(nobody, "[::1]:" + port, true, Kind::kTcp);
    if (!v4.bound() || !v6.bound()) return kNoServer;
    for (const std::string& name : {"localhost" + display, "127.0.0.1" + display, "[::1]" + display,
                                    "0" + display, display}) {
      setenv("DISPLAY", name.c_str(), 1);
      if (winshim::ChooseWindowSystem("x11")) return kNewWindowAllowed;
      if (winshim::WindowSystemRefusal().find("the display " + name +
                                              " is offered by more than one user") != 0)
        return kWrongError;
    }
    if (v4.Reached() != 0 || v6.Reached() != 0) return kLoopDidNotFail;
  }
  ov_testing::PrivateXServer on_port(std::nullopt, ov_testing::XListening::kTcpOnly);
  if (!on_port.ok()) return kNoServer;
  setenv("DISPLAY", ("localhost" + on_port.display()).c_str(), 1);
  if (!winshim::ChooseWindowSystem("x11")) return kNoBackend;
  window_test::TestWindowClass window_class(u"RootsWindowOverTcp", &RecordingProc);
  HWND hwnd = MakeShownWindow(window_class);
  if (!hwnd) return kNoWindow;
  DestroyWindow(hwnd);
  return kAllWell;
}

TEST(X11BadInputTest, AsRootTheWindowNeverReachesAnotherUsersPortOfTheDisplay) {
  RunAsRootApart(AsRootOpenADisplayWhosePortAnotherUserHolds);
}

TEST(X11BadInputTest, AWindowDestroyedBehindOurBackIsDestroyedForItsOwnerAndErrorsAreSurvived) {
  if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
  g_seen.clear();
  window_test::TestWindowClass window_class(u"BadInputWindow", &RecordingProc);
  HWND hwnd = MakeShownWindow(window_class);
  ASSERT_NE(hwnd, nullptr);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, winshim::test::NativeWindow(hwnd));
  XSync(other, False);
  XCloseDisplay(other);
  std::size_t errors_before = winshim::test::WindowSystemErrors();
  // Requests on the vanished window fail on the server.
  MoveWindow(hwnd, 20, 20, 80, 50, TRUE);
  InvalidateRect(hwnd, nullptr, FALSE);
  winshim::test::PumpUntilIdle();
  EXPECT_GT(winshim::test::WindowSystemErrors(), errors_before);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(Saw(WM_DESTROY));
}

}  // namespace
