// The agreement window on a real X server with an agreement of one paragraph of 100,000 letters
// without a space: it opens, shows the letters as lines below each other, and scrolls to the end.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "form_test_support.h"
#include "setup/window/licence_form.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "testing/private_display.h"
#include "testing/temp_dir.h"
#include "ui/control/rich_edit.h"
#include "ui/scroll/scroll_bar.h"

namespace {

// Far above what the window takes: one layout of the paragraph took longer than 7 minutes.
constexpr std::chrono::seconds kOpenDeadline{120};

class LicenceFormX11Test : public setup_test::FormTest {
 protected:
  void SetUp() override {
    if (!ov_testing::UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
    StartUi("x11");
  }

  // The installer's skin from a folder of the test's own, with `agreement` as the agreement.
  void UseDiskSkin(const std::string& agreement) {
    namespace fs = std::filesystem;
    fs::copy(std::string(std::getenv("OV_TEST_SOURCE_DIR")) + "/setup/skin/res", dir_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_TRUE(ov_testing::WriteFile(dir_.Child("licence_user_agreement.rtf"), agreement));
    OnUi([&] {
      ui::GlobalRegistry::SetSkinArchive(nullptr);
      ui::GlobalRegistry::Startup(obase::UTF8ToUTF16(dir_.path() + "/").value());
    });
  }

  // Rows of the view's rectangle that hold dark pixels (the text's ink).
  int InkedRows(HWND hwnd, const RECT& view) {
    int rows = 0;
    OnUi([&] {
      winshim::test::PumpUntilIdle();
      for (int y = view.top; y < view.bottom; ++y) {
        for (int x = view.left; x < view.right; ++x) {
          const std::uint32_t pixel = winshim::test::WindowPixel(hwnd, x, y);
          const int light = std::max({(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF});
          if (light < 120) {
            ++rows;
            break;
          }
        }
      }
    });
    return rows;
  }

  ov_testing::TempDir dir_;
};

TEST_F(LicenceFormX11Test, AParagraphOfAHundredThousandLettersOpensAsLinesAndScrollsToItsEnd) {
  std::string letters;
  while (letters.size() < 100000) letters += "abcdefghijklmnopqrstuvwxyz";
  letters.resize(100000);
  UseDiskSkin("{\\rtf1\\ansi " + letters + "\\par end}");

  // Opened on the UI thread; the test waits a bounded time for it.
  HWND window = nullptr;
  ui::RichEdit* view = nullptr;
  auto opened = std::async(std::launch::async, [&] {
    OnUi([&] {
      LicenceForm::SetDocumentKind(LicenceForm::kUserAgreement);
      LicenceForm* form = LicenceForm::ShowForm();
      if (form == nullptr) return;
      window = form->GetHWND();
      view = form->view();
    });
  });
  if (opened.wait_for(kOpenDeadline) != std::future_status::ready) {
    std::fprintf(stderr, "the agreement window did not open within %lld s\n",
                 static_cast<long long>(kOpenDeadline.count()));
    std::_Exit(1);  // the UI thread is still laying out: nothing else can run on it
  }
  ASSERT_NE(window, nullptr);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(UiWaitUntil([&] { return IsWindowVisible(window) != FALSE; }));

  std::u16string shown;
  RECT place{};
  int range = 0;
  OnUi([&] {
    shown = view->GetText();
    place = view->GetPos();
    range = view->VerticalScrollBar() ? view->VerticalScrollBar()->GetScrollRange() : 0;
  });
  EXPECT_EQ(shown, obase::UTF8ToUTF16(letters).value() + u"\rend");
  const int view_height = place.bottom - place.top;
  ASSERT_GT(view_height, 100);
  // About 2,000 lines of about 16 pixels, not one line of overlapping letters.
  EXPECT_GT(range, 50 * view_height);
  EXPECT_GT(InkedRows(window, place), view_height / 3);

  OnUi([&] {
    LRESULT result = 0;
    view->TxSendMessage(WM_VSCROLL, SB_BOTTOM, 0, &result);
    InvalidateRect(window, nullptr, FALSE);
  });
  EXPECT_EQ(range, [&] {
    int position = -1;
    OnUi([&] { position = view->VerticalScrollBar()->GetScrollPos(); });
    return position;
  }());
  EXPECT_GT(InkedRows(window, place), 10) << "the last lines show";
  OnUi([&] { SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0); });
  EXPECT_TRUE(UiWaitUntil([&] { return !IsWindow(window); }));
}

}  // namespace
