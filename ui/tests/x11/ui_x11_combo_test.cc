/*
 * Opens a combo box in a real X window and drives it with mouse and key input, checking both the
 * control's own state and the pixels on the screen. The colours go into the global registry first,
 * because the controls refer to them by name. Input takes effect when the message queue is pumped,
 * so a pump follows each click or key before anything is checked. The popup's window handle is
 * kept across its closing, to prove that the window itself is gone.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/private_display.h"
#include "testing/wait.h"
#include "testing/x_screenshot.h"
#include "ui/box/vbox.h"
#include "ui/core/window.h"
#include "ui/list/combo.h"
#include "ui/list/combo_wnd.h"
#include "ui/list/list_label_element.h"
#include "ui/resources/global_registry.h"
#include "winshim/test.h"

namespace ui {
namespace {

class ComboWindow : public Window {
 public:
  std::u16string GetClassName() const override { return u"UiX11ComboWindow"; }
};

// A combo box in a real X window: a click through the X server opens its drop-down as a popup
// window of its own below it, showing the items; a click on an item chooses it and the popup
// goes; Escape closes a drop-down unchanged.
TEST(UiX11ComboTest, TheDropDownOpensOnTheScreenAndClosesOnAChoice) {
  if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
  // The values are ARGB, while the pixel checks compare plain RGB: "row" is set as #FFDDE8F5 and
  // read back as 0xDDE8F5.
  GlobalRegistry::SetTextColorValue(u"white", u"#FFFFFFFF");
  GlobalRegistry::SetTextColorValue(u"bk_wnd_lightcolor", u"#FFFFFFFF");
  GlobalRegistry::SetTextColorValue(u"combobox_border", u"#FF808080");
  GlobalRegistry::SetTextColorValue(u"row", u"#FFDDE8F5");
  GlobalRegistry::SetTextColorValue(u"selected", u"#FF3070C0");
  auto* root = new VBox();
  root->SetBackgroundColor(u"white");
  root->GetLayout()->SetPadding(RECT{20, 20, 20, 20});
  auto* combo = new Combo();
  combo->SetFixedWidth(200);
  combo->SetFixedHeight(28);
  combo->SetAttribute(u"itembkcolor", u"row");
  combo->SetAttribute(u"itemselectedbkcolor", u"selected");
  for (int i = 0; i < 4; ++i) {
    auto* item = new ListLabelElement();
    item->SetFixedWidth(kSizeStretch);
    item->SetFixedHeight(30);
    item->SetText(u"Choice " + std::u16string(1, static_cast<char16_t>(u'1' + i)));
    combo->Add(item);
  }
  root->Add(combo);
  ComboWindow window;
  // The fixed coordinates below count from the window's own corner at (20, 20), with no shadow
  // around it.
  window.Shadow().SetAttached(false);
  HWND hwnd = window.Create(nullptr, u"combo", WS_POPUP, 0, false, RECT{20, 20, 320, 320});
  ASSERT_NE(hwnd, nullptr);
  window.AttachRootControl(root);
  ShowWindow(hwnd, SW_SHOW);
  winshim::test::PumpUntilIdle();
  winshim::test::FocusWindow(hwnd);
  winshim::test::PumpUntilIdle();

  auto click = [](int x, int y) {
    winshim::test::MouseMove(POINT{x, y});
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
  };
  // The combo box spans (40, 40)-(240, 68) on the screen.
  click(120, 54);
  ASSERT_NE(combo->GetDropDown(), nullptr);
  HWND popup = combo->GetDropDown()->GetHWND();
  // The popup may not be visible after a single pump, so each try pumps again before asking.
  ASSERT_TRUE(ov_testing::WaitUntil([popup] {
    winshim::test::PumpUntilIdle();
    return IsWindowVisible(popup) != FALSE;
  }));
  RECT drop{};
  GetWindowRect(popup, &drop);
  // The combo box ends at y 68 and the popup starts at 69; four rows of 30 and a one-pixel border
  // above and below make 122.
  EXPECT_EQ(drop.top, 69);
  EXPECT_EQ(drop.bottom - drop.top, 4 * 30 + 2);
  // The rows are on the screen, inside the popup's border.
  ov_testing::ScreenImage shot = nullptr;
  // A visible window may not be painted yet, so the capture is repeated until the middle of the
  // first row (1 + 15 = 16) has its colour. The last capture stays in shot for the second row's
  // check.
  ASSERT_TRUE(ov_testing::WaitUntil([&] {
    winshim::test::PumpUntilIdle();
    shot = ov_testing::CaptureScreen(drop.left, drop.top, drop.right - drop.left,
                                     drop.bottom - drop.top);
    return shot && ov_testing::ScreenPixel(shot.get(), 100, 16) == 0xDDE8F5u;
  }));
  EXPECT_EQ(ov_testing::ScreenPixel(shot.get(), 100, 1 + 30 + 15), 0xDDE8F5u);

  // The third row.
  click(120, drop.top + 1 + 2 * 30 + 15);
  EXPECT_EQ(combo->SelectedIndex(), 2);
  EXPECT_EQ(combo->GetDropDown(), nullptr);
  EXPECT_FALSE(IsWindow(popup));

  click(120, 54);
  ASSERT_NE(combo->GetDropDown(), nullptr);
  // The first popup was destroyed, so its handle must be fetched again.
  popup = combo->GetDropDown()->GetHWND();
  winshim::test::Key(VK_ESCAPE);
  winshim::test::PumpUntilIdle();
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(combo->SelectedIndex(), 2);
  EXPECT_EQ(winshim::test::WindowSystemErrors(), 0u);

  DestroyWindow(hwnd);
  winshim::test::PumpUntilIdle();
  GlobalRegistry::ResetTablesForTesting();
}

}  // namespace
}  // namespace ui
