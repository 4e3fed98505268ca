/*
 * Drives a tooltip control on the headless backend and checks its visibility, place, size and
 * pixels. The fixture makes a fresh tip per test, SetText gives it a text, and TTM_TRACKACTIVATE
 * shows or hides it. The pointer is moved before the tip is activated, because the tip takes its
 * place from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "winshim/commctrl.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

class TooltipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(winshim::test::UseBackend("headless"));
    InitCommonControls();
    tip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0,
                           0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(tip_, nullptr);
  }
  void TearDown() override { DestroyWindow(tip_); }

  // Each call adds a tool with the same zero window and id, so the tests rely on a repeated add
  // replacing the text, even while the tip is shown. The local copy provides the writable buffer
  // lpszText needs and lives until the send returns.
  void SetText(const char16_t* text) {
    std::u16string copy = text;
    TOOLINFOW info{};
    info.cbSize = 48;
    info.uFlags = TTF_IDISHWND;
    info.lpszText = copy.data();
    ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
  }
  SIZE Size() const {
    RECT rect{};
    GetWindowRect(tip_, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
  }
  HWND tip_ = nullptr;
};

TEST_F(TooltipTest, TrackingShowsTheTextBelowAndRightOfThePointerAndHidesIt) {
  SetText(u"Install to this folder");
  EXPECT_FALSE(IsWindowVisible(tip_));
  winshim::test::MouseMove(POINT{200, 300});
  SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, 0);
  EXPECT_TRUE(IsWindowVisible(tip_));
  RECT rect{};
  GetWindowRect(tip_, &rect);
  EXPECT_EQ(rect.left, 200);
  EXPECT_GT(rect.top, 300);
  EXPECT_GT(Size().cx, 40);
  // Painting has to run before pixels can be read.
  winshim::test::PumpUntilIdle();
  // A white body inside a grey border, with dark text somewhere on it.
  EXPECT_EQ(winshim::test::WindowPixel(tip_, 2, 2), 0xFFFFFFFFu);
  EXPECT_NE(winshim::test::WindowPixel(tip_, 0, 0), 0xFFFFFFFFu);
  // Glyph positions depend on the font, so one pixel anywhere with a low byte under 0x40 is
  // enough.
  bool dark = false;
  for (int x = 0; x < Size().cx; ++x)
    for (int y = 0; y < Size().cy; ++y)
      dark |= (winshim::test::WindowPixel(tip_, x, y) & 0xFF) < 0x40;
  EXPECT_TRUE(dark);
  // Tooltips never take the focus.
  EXPECT_NE(GetFocus(), tip_);
  SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(tip_));
}

TEST_F(TooltipTest, LineBreaksAndTheMaximumWidthShapeTheTip) {
  winshim::test::MouseMove(POINT{10, 10});
  SetText(u"one line");
  SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, 0);
  SIZE one = Size();
  SetText(u"one line\r\nanother line");
  SIZE two = Size();
  EXPECT_GT(two.cy, one.cy + one.cy / 2) << "CR LF starts a second line";
  SetText(u"a rather long text that certainly wraps in a narrow tip");
  SIZE wide = Size();
  // The message returns the previous limit; -1 means there was none, so `wide` was measured
  // unwrapped.
  EXPECT_EQ(SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 80), -1);
  SetText(u"a rather long text that certainly wraps in a narrow tip");
  SIZE narrow = Size();
  EXPECT_LE(narrow.cx, 80);
  EXPECT_GT(narrow.cy, wide.cy);
}

TEST_F(TooltipTest, AToolWithoutTextShowsNothing) {
  winshim::test::MouseMove(POINT{200, 300});
  SetText(u"");
  SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, 0);
  EXPECT_FALSE(IsWindowVisible(tip_));
  // A shown tip whose tool loses its text goes away; text brings it back.
  SetText(u"Browse");
  SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, 0);
  EXPECT_TRUE(IsWindowVisible(tip_));
  // Nothing is pumped before the check, so the tip must hide during the send itself.
  SetText(u"");
  EXPECT_FALSE(IsWindowVisible(tip_));
}

TEST_F(TooltipTest, TheInitialDelayIsHalfASecond) {
  EXPECT_EQ(SendMessageW(tip_, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);
}

}  // namespace
