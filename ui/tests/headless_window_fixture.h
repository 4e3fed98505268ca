// A headless window with a control tree, a standing clock and input fed through the window
// system, for the tests of scrolled and list controls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "testing/wait.h"
#include "ui/animation/timer_manager.h"
#include "ui/core/control.h"
#include "ui/core/window.h"
#include "ui/resources/global_registry.h"
#include "winshim/test.h"

namespace ui {

class HeadlessTestWindow : public Window {
 public:
  std::u16string GetClassName() const override { return u"UiHeadlessTestWindow"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
};

class HeadlessWindowTest : public ::testing::Test {
 protected:
  static constexpr int kLeft = 100;
  static constexpr int kTop = 100;

  void SetUp() override {
    ASSERT_TRUE(winshim::test::UseBackend("headless"));
    winshim::test::SetManualClock(true);
    GlobalRegistry::SetTextColorValue(u"red", u"#FFFF0000");
    GlobalRegistry::SetTextColorValue(u"blue", u"#FF0000FF");
    GlobalRegistry::SetTextColorValue(u"white", u"#FFFFFFFF");
    winshim::test::MouseMove(POINT{1000, 700});
    winshim::test::PumpUntilIdle();
  }
  void TearDown() override {
    if (window_->GetHWND() && IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
    // The window deletes its controls, whose players and repeat timers die with them; the timer
    // manager then drops their entries and stops its system timer.
    window_.reset();
    for (int i = 0; i < 8 && !winshim::test::MultimediaTimerDelays().empty(); ++i)
      Advance(winshim::test::MultimediaTimerDelays().front());
    winshim::test::PumpUntilIdle();
    GlobalRegistry::ResetTablesForTesting();
    winshim::test::SetManualClock(false);
  }
  // A window at (kLeft, kTop) of the given size showing `root`.
  HWND Show(Control* root, int width, int height) {
    window_->Shadow().SetAttached(false);
    HWND hwnd = window_->Create(nullptr, u"test", WS_POPUP, 0, false,
                                RECT{kLeft, kTop, kLeft + width, kTop + height});
    EXPECT_NE(hwnd, nullptr);
    window_->AttachRootControl(root);
    ShowWindow(hwnd, SW_SHOW);
    winshim::test::PumpUntilIdle();
    return hwnd;
  }
  // Moves the standing clock and runs what fell due. A step of a whole timer period always
  // crosses one wake of the timer manager, so only such steps wait for it.
  static void Advance(unsigned milliseconds) {
    DWORD thread = GetCurrentThreadId();
    for (unsigned done = 0; done < milliseconds;) {
      std::vector<UINT> delays = winshim::test::MultimediaTimerDelays();
      unsigned period = delays.empty() ? milliseconds - done : delays.front();
      unsigned step = std::min(period, milliseconds - done);
      winshim::test::AdvanceClock(step);
      done += step;
      if (!delays.empty() && step == period)
        ov_testing::WaitUntil([thread] {
          return winshim::test::CountPostedMessages(thread, kTimerWakeMessage) > 0 ||
                 winshim::test::MultimediaTimerDelays().empty();
        });
      winshim::test::PumpUntilIdle();
    }
  }
  // Pointer input in client coordinates.
  static void MoveTo(int x, int y) {
    winshim::test::MouseMove(POINT{kLeft + x, kTop + y});
    winshim::test::PumpUntilIdle();
  }
  static void Press(int x, int y) {
    MoveTo(x, y);
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
  }
  static void Release() {
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
  }
  static void Click(int x, int y) {
    Press(x, y);
    Release();
  }
  static void Wheel(int x, int y, int delta) {
    MoveTo(x, y);
    winshim::test::Wheel(delta);
    winshim::test::PumpUntilIdle();
  }
  // A wheel turn of any delta (a fine-grained touchpad's), over client point (x, y).
  void FineWheel(int x, int y, int delta) {
    MoveTo(x, y);
    SendMessageW(window_->GetHWND(), WM_MOUSEWHEEL,
                 static_cast<WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16,
                 MAKELPARAM(kLeft + x, kTop + y));
    winshim::test::PumpUntilIdle();
  }
  static void Key(int virtual_key) {
    winshim::test::Key(virtual_key);
    winshim::test::PumpUntilIdle();
  }
  uint32_t Pixel(int x, int y) const {
    return winshim::test::WindowPixel(window_->GetHWND(), x, y);
  }

  std::unique_ptr<HeadlessTestWindow> window_ = std::make_unique<HeadlessTestWindow>();
};

// A control of a fixed size, optionally filled with a named colour.
inline Control* SizedControl(int width, int height, const char16_t* colour = nullptr) {
  auto* control = new Control();
  control->SetFixedWidth(width);
  control->SetFixedHeight(height);
  if (colour) control->SetBackgroundColor(colour);
  return control;
}

}  // namespace ui
