#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demo_skin_form.h"
#include "testing/wait.h"
#include "ui/control/rich_edit.h"
#include "ui/control/txt_win_host.h"
#include "ui/list/combo.h"
#include "ui/list/combo_wnd.h"
#include "ui/scroll/scroll_bar.h"
#include "winshim/test.h"

namespace ui {
namespace {

// The install-options form of the demo skin: a single-line path edit, a language combo box and
// a read-only agreement view with a scroll bar, built from markup and driven by input given to
// the window system.
class SkinnedFormTest : public ::testing::Test {
 protected:
  static constexpr int kLeft = 100;
  static constexpr int kTop = 50;

  void SetUp() override {
    ASSERT_TRUE(winshim::test::UseBackend("headless"));
    skin_ = std::make_unique<DemoSkin>();
    ASSERT_TRUE(skin_->ok()) << UI_DEMO_SKIN_ZIP;
    form_ = new DemoSkinForm(u"options.xml");
    hwnd_ = form_->Create(nullptr, u"options", WS_POPUP, 0, true, RECT{0, 0, 0, 0});
    ASSERT_NE(hwnd_, nullptr);
    SetWindowPos(hwnd_, nullptr, kLeft, kTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(hwnd_, SW_SHOW);
    winshim::test::PumpUntilIdle();
    path_ = dynamic_cast<RichEdit*>(form_->FindControl(u"path"));
    agreement_ = dynamic_cast<RichEdit*>(form_->FindControl(u"agreement"));
    language_ = dynamic_cast<Combo*>(form_->FindControl(u"language"));
    ASSERT_TRUE(path_ && agreement_ && language_);
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    winshim::test::PumpUntilIdle();
    skin_.reset();
  }
  // Input at a point of the form's client area.
  static void MoveTo(POINT client) {
    winshim::test::MouseMove(POINT{kLeft + client.x, kTop + client.y});
    winshim::test::PumpUntilIdle();
  }
  static void Click(POINT client) {
    MoveTo(client);
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
  }
  static POINT Inside(Control* control, int dx = 10) {
    RECT pos = control->GetPos();
    return POINT{pos.left + dx, (pos.top + pos.bottom) / 2};
  }
  static void Key(int key, const std::u16string& text = std::u16string()) {
    winshim::test::Key(key, text);
    winshim::test::PumpUntilIdle();
  }
  static void Chord(int modifier, int key) {
    winshim::test::KeyDown(modifier);
    winshim::test::PumpUntilIdle();
    Key(key);
    winshim::test::KeyUp(modifier);
    winshim::test::PumpUntilIdle();
  }
  std::vector<std::uint32_t> AgreementShot() { return TextRectPixels(hwnd_, agreement_); }

  std::unique_ptr<DemoSkin> skin_;
  DemoSkinForm* form_ = nullptr;
  HWND hwnd_ = nullptr;
  RichEdit* path_ = nullptr;
  RichEdit* agreement_ = nullptr;
  Combo* language_ = nullptr;
};

TEST_F(SkinnedFormTest, ThePathEditTakesTypingClipboardAndItsEvents) {
  int returns = 0;
  path_->AttachEvent(kEventReturn, [&returns](EventArgs*) {
    ++returns;
    return true;
  });
  Click(Inside(path_));
  ASSERT_TRUE(path_->IsFocused());
  for (char16_t c : std::u16string(u"d:\\apps"))
    Key(c >= u'a' && c <= u'z' ? c - u'a' + 'A' : c, std::u16string(1, c));
  EXPECT_EQ(path_->GetText(), u"d:\\apps");
  Chord(VK_SHIFT, VK_HOME);
  Chord(VK_CONTROL, 'C');
  Key(VK_END);
  Chord(VK_CONTROL, 'V');
  EXPECT_EQ(path_->GetText(), u"d:\\appsd:\\apps");
  Key(VK_RETURN);
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(path_->GetText().find(u'\r'), std::u16string::npos);
}

TEST_F(SkinnedFormTest, TheAgreementScrollsWithItsScrollBar) {
  ScrollBar* bar = agreement_->VerticalScrollBar();
  ASSERT_NE(bar, nullptr);
  agreement_->SetText(u"A short agreement.");
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(bar->GetScrollRange(), 0);
  EXPECT_FALSE(bar->IsVisible());
  const int full_width = agreement_->GetTextRect().right - agreement_->GetTextRect().left;

  std::u16string agreement;
  for (int i = 1; i <= 80; ++i)
    agreement += u"Clause " + std::u16string(1, u'0' + i % 10) + u": the licence terms.\r";
  agreement_->SetText(agreement);
  winshim::test::PumpUntilIdle();
  ASSERT_GT(bar->GetScrollRange(), 0);
  // The bar shows while the pointer is over the view.
  MoveTo(Inside(agreement_, 40));
  EXPECT_TRUE(bar->IsVisible());
  // The bar stands beside the text, which gives it its width.
  RECT text = agreement_->GetTextRect();
  EXPECT_EQ(text.right - text.left, full_width - bar->GetFixedWidth());
  EXPECT_EQ(bar->GetPos().left, text.right);
  // Its range is what the text is taller than the view.
  CTxtWinHost* host = agreement_->GetTextHost();
  LONG width = text.right - text.left, height = 0;
  SIZE extent{-1, -1};
  host->GetTextServices()->TxGetNaturalSize(DVASPECT_CONTENT, host->TxGetDC(), nullptr, nullptr,
                                            TXTNS_FITTOCONTENT, &extent, &width, &height);
  EXPECT_EQ(bar->GetScrollRange(), height - (text.bottom - text.top));
  std::vector<std::uint32_t> top = AgreementShot();

  // The wheel eases the view down; the bar follows the text services' scroll.
  winshim::test::Wheel(-120);
  ASSERT_TRUE(ov_testing::WaitUntil([&] {
    winshim::test::PumpUntilIdle();
    return bar->GetScrollPos() > 0 && !agreement_->LinePlayer().IsPlaying();
  }));
  EXPECT_NE(AgreementShot(), top);

  // A press on the rail below the thumb pages down.
  const int before = bar->GetScrollPos();
  RECT rail = bar->GetPos();
  Click(POINT{(rail.left + rail.right) / 2, rail.bottom - 20});
  EXPECT_GT(bar->GetScrollPos(), before);

  agreement_->SetScrollPosition(0, bar->GetScrollRange());
  EXPECT_EQ(bar->GetScrollPos(), bar->GetScrollRange());
  agreement_->ScrollToTop();
  EXPECT_EQ(bar->GetScrollPos(), 0);
  EXPECT_EQ(AgreementShot(), top);

  // Read-only: typing changes nothing.
  Click(Inside(agreement_, 40));
  Key('X', u"x");
  EXPECT_EQ(agreement_->GetText().find(u'x'), std::u16string::npos);
}

TEST_F(SkinnedFormTest, TheLanguageComboOpensChoosesAndCloses) {
  ASSERT_EQ(language_->GetCount(), 5);
  std::vector<std::pair<int, int>> selects;
  language_->AttachEvent(kEventSelect, [&selects](EventArgs* args) {
    selects.emplace_back(static_cast<int>(args->w_param), static_cast<int>(args->l_param));
    return true;
  });
  Click(Inside(language_));
  CComboWnd* drop_down = language_->GetDropDown();
  ASSERT_NE(drop_down, nullptr);
  HWND popup = drop_down->GetHWND();
  RECT drop{};
  GetWindowRect(popup, &drop);
  RECT combo = language_->GetPos();
  EXPECT_EQ(drop.top, kTop + combo.bottom + 1);
  // "dropboxsize" caps the height at 90 of the 5 × 24 + 2 the items need; the list scrolls.
  EXPECT_EQ(drop.bottom - drop.top, 90);
  EXPECT_GT(drop_down->GetList()->ScrollRange().cy, 0);

  Key(VK_DOWN);
  EXPECT_EQ(language_->SelectedIndex(), 0);
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0], std::make_pair(0, -1));
  EXPECT_FALSE(IsWindow(popup));

  // A click on the third item chooses it.
  Click(Inside(language_));
  ASSERT_NE(language_->GetDropDown(), nullptr);
  popup = language_->GetDropDown()->GetHWND();
  Click(POINT{combo.left + 20, combo.bottom + 1 + 1 + 2 * 24 + 12});
  EXPECT_EQ(language_->SelectedIndex(), 2);
  EXPECT_FALSE(IsWindow(popup));

  // A click elsewhere in the form moves the focus away and closes it unchanged.
  Click(Inside(language_));
  ASSERT_NE(language_->GetDropDown(), nullptr);
  popup = language_->GetDropDown()->GetHWND();
  Click(Inside(path_));
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(language_->GetDropDown(), nullptr);
  EXPECT_EQ(language_->SelectedIndex(), 2);
  EXPECT_TRUE(path_->IsFocused());
}

}  // namespace
}  // namespace ui
