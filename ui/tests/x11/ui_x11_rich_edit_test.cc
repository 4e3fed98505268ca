#include <gtest/gtest.h>

#include "demo_skin_form.h"
#include "testing/private_display.h"
#include "ui/control/rich_edit.h"
#include "winshim/test.h"

namespace ui {
namespace {

// Keys typed through the X server (XTest) reach the path edit of a skinned form as text, and
// Return raises the edit's "return" event instead of a new line.
TEST(UiX11RichEditTest, KeysTypedThroughTheServerReachThePathEdit) {
  if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
  DemoSkin skin;
  ASSERT_TRUE(skin.ok());
  auto* form = new DemoSkinForm(u"edit.xml");
  HWND hwnd = form->Create(nullptr, u"edit", WS_POPUP, 0, true, RECT{0, 0, 0, 0});
  ASSERT_NE(hwnd, nullptr);
  SetWindowPos(hwnd, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(hwnd, SW_SHOW);
  winshim::test::PumpUntilIdle();
  winshim::test::FocusWindow(hwnd);
  winshim::test::PumpUntilIdle();
  auto* path = static_cast<RichEdit*>(form->FindControl(u"path"));
  ASSERT_NE(path, nullptr);
  int returns = 0;
  path->AttachEvent(kEventReturn, [&returns](EventArgs*) {
    ++returns;
    return true;
  });
  RECT pos = path->GetPos();
  winshim::test::MouseMove(POINT{100 + pos.left + 10, 100 + (pos.top + pos.bottom) / 2});
  winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
  winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
  winshim::test::PumpUntilIdle();
  ASSERT_TRUE(path->IsFocused());
  for (int key : {'O', 'P', 'T'}) {
    winshim::test::Key(key);
    winshim::test::PumpUntilIdle();
  }
  winshim::test::Key(VK_RETURN);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(path->GetText(), u"opt");
  EXPECT_EQ(returns, 1);
  DestroyWindow(hwnd);
  winshim::test::PumpUntilIdle();
}

}  // namespace
}  // namespace ui
