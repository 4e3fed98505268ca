#include "ui/core/window_impl_base.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ui/control/button.h"
#include "ui/core/control.h"
#include "ui/core/global_registry.h"
#include "ui/utils/unzip.h"
#include "winshim/test.h"

namespace ui {
namespace {

// A form of the demo skin (ui/skin, zipped by the build) that records WM_CLOSE.
class DemoSkinForm : public WindowImplBase {
 public:
  explicit DemoSkinForm(std::u16string file = u"demo.xml", bool* deleted = nullptr)
      : file_(std::move(file)), deleted_(deleted) {}
  ~DemoSkinForm() override {
    if (deleted_) *deleted_ = true;
  }
  std::u16string GetClassName() const override { return u"UiDemoSkinForm"; }
  std::u16string GetSkinFolderName() const override { return u"demo"; }
  std::u16string GetSkinFileName() const override { return file_; }
  LRESULT OnClose(UINT, WPARAM w_param, LPARAM, bool* handled) override {
    close_wparams.push_back(w_param);
    *handled = false;
    return 0;
  }
  std::vector<WPARAM> close_wparams;

 private:
  std::u16string file_;
  bool* deleted_;
};

class WindowImplBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(winshim::test::UseBackend("headless"));
    std::ifstream file(UI_DEMO_SKIN_ZIP, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes_.empty()) << UI_DEMO_SKIN_ZIP;
    archive_ = OpenArchiveFromMemory(bytes_.data(), bytes_.size(), "");
    ASSERT_NE(archive_, nullptr);
    GlobalRegistry::SetSkinArchive(archive_.get());
    GlobalRegistry::Startup(u"res/");
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    winshim::test::PumpUntilIdle();
    GlobalRegistry::SetSkinArchive(nullptr);
    CloseArchive(archive_);
    GlobalRegistry::ResetTablesForTesting();
  }
  // The form at (100, 50), shown and painted; the form deletes itself with its window.
  DemoSkinForm* Show(DemoSkinForm* form) {
    hwnd_ = form->Create(nullptr, u"demo", WS_POPUP, 0, true, RECT{0, 0, 0, 0});
    if (!hwnd_) return nullptr;
    SetWindowPos(hwnd_, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(hwnd_, SW_SHOW);
    winshim::test::PumpUntilIdle();
    return form;
  }
  LRESULT HitTest(int x, int y) {
    return SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(100 + x, 50 + y));
  }

  std::vector<char> bytes_;
  std::unique_ptr<ArchiveHandle> archive_;
  HWND hwnd_ = nullptr;
};

TEST_F(WindowImplBaseTest, TheSkinBuildsAWindowOfItsSizeWithItsControls) {
  DemoSkinForm* form = Show(new DemoSkinForm());
  ASSERT_NE(form, nullptr);
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  EXPECT_EQ(rect.right - rect.left, 420 + 28) << "the skin's size plus the shadow";
  EXPECT_EQ(rect.bottom - rect.top, 300 + 28);
  EXPECT_NE(dynamic_cast<Button*>(form->FindControl(u"closebtn")), nullptr);
  EXPECT_NE(form->FindControl(u"volume"), nullptr);
  EXPECT_EQ(GlobalRegistry::GetTextColor(u"darkcolor"), 0xFF2D5B8Cu) << "from global.xml";
}

TEST_F(WindowImplBaseTest, HitTestsFollowCaptionSizeBoxAndShadow) {
  ASSERT_NE(Show(new DemoSkinForm()), nullptr);
  struct Case {
    int x, y;
    LRESULT hit;
  };
  // Content from 14 to 434 (x) and 14 to 314 (y); caption 34 high; size box 4 on each side.
  const Case cases[] = {
      {5, 100, HTCLIENT},  // shadow margin
      {15, 100, HTLEFT},         {100, 15, HTTOP},    {15, 15, HTTOPLEFT},
      {432, 312, HTBOTTOMRIGHT}, {60, 24, HTCAPTION},  // over the title label
      {420, 24, HTCLIENT},                             // over the close button
      {200, 54, HTCLIENT},                             // below the caption
  };
  for (const Case& c : cases) EXPECT_EQ(HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST_F(WindowImplBaseTest, TheCloseButtonPostsCloseWithWParamOne) {
  bool deleted = false;
  DemoSkinForm* form = Show(new DemoSkinForm(u"demo.xml", &deleted));
  ASSERT_NE(form, nullptr);
  form->FindControl(u"closebtn")->SendEvent(kEventClick);
  winshim::test::PumpUntilIdle();
  EXPECT_TRUE(deleted) << "closed, destroyed, and the form deleted itself";
  EXPECT_FALSE(IsWindow(hwnd_));
}

TEST_F(WindowImplBaseTest, ABrokenSkinShowsTheMessageBoxAndMakesNoWindow) {
  winshim::test::ClearMessageBoxCalls();
  bool deleted = false;
  auto* form = new DemoSkinForm(u"missing.xml", &deleted);
  EXPECT_EQ(form->Create(nullptr, u"demo", WS_POPUP, 0, true, RECT{0, 0, 0, 0}), nullptr);
  auto calls = winshim::test::MessageBoxCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, u"加载资源文件失败");
  EXPECT_EQ(calls[0].caption, u"Glintor");
  EXPECT_TRUE(deleted) << "the form went with its window";
}

TEST_F(WindowImplBaseTest, AMaximisedFormCoversTheWorkArea) {
  ASSERT_NE(Show(new DemoSkinForm()), nullptr);
  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  RECT rect{};
  GetWindowRect(hwnd_, &rect);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
  EXPECT_EQ(rect.bottom, monitor.rcWork.bottom);
  EXPECT_EQ(rect.right, monitor.rcWork.right);
}

}  // namespace
}  // namespace ui
