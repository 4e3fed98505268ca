/*
 * Drives rich edit controls through simulated mouse and keyboard input in a headless window and
 * checks their text, events, caret, scrolling and notifications. The main fixture loads a demo
 * skin, shows a form from it and works on two of its edits, one single-line and one read-only with
 * several lines. Input is queued, so the helpers pump messages until idle before a result is read.
 * Other tests use an edit without a window, or call the text host behind the control directly, to
 * check styles, unit conversions and alignment.
 */
#include "ui/control/rich_edit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demo_skin_form.h"
#include "testing/wait.h"
#include "ui/animation/timer_manager.h"
#include "ui/control/txt_win_host.h"
#include "winshim/richedit.h"
#include "winshim/test.h"

namespace ui {
namespace {

// The edit form of the demo skin, recording the WM_NOTIFY records its window receives.
class EditForm : public DemoSkinForm {
 public:
  EditForm() : DemoSkinForm(u"edit.xml") {}
  LRESULT HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) override {
    // Records are copied out while the message is being handled, so the tests do not depend on the
    // sender's memory afterwards. A link record begins with the common header, which is why the
    // same l_param can be read as either type once the code is known.
    if (message == WM_NOTIFY && l_param) {
      const auto* header = reinterpret_cast<const NMHDR*>(l_param);
      notified_codes.push_back(header->code);
      notified_from.push_back(header->hwndFrom);
      if (header->code == EN_LINK)
        link_texts.push_back(reinterpret_cast<const RichEditLinkNotify*>(l_param)->text);
    }
    return DemoSkinForm::HandleMessage(message, w_param, l_param);
  }
  std::vector<UINT> notified_codes;
  std::vector<HWND> notified_from;
  std::vector<std::u16string> link_texts;
};

class RichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend is chosen before the skin and the window are made, as both are meant to run on
    // it.
    ASSERT_TRUE(winshim::test::UseBackend("headless"));
    skin_ = std::make_unique<DemoSkin>();
    ASSERT_TRUE(skin_->ok()) << UI_DEMO_SKIN_ZIP;
    form_ = new EditForm();
    hwnd_ = form_->Create(nullptr, u"edit", WS_POPUP, 0, true, RECT{0, 0, 0, 0});
    ASSERT_NE(hwnd_, nullptr);
    // Puts the window at (100, 50) on the screen. Click and the wheel test add these numbers to
    // control positions, so they must change together.
    SetWindowPos(hwnd_, nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(hwnd_, SW_SHOW);
    winshim::test::PumpUntilIdle();
    path_ = static_cast<RichEdit*>(form_->FindControl(u"path"));
    agreement_ = static_cast<RichEdit*>(form_->FindControl(u"agreement"));
    ASSERT_NE(path_, nullptr);
    ASSERT_NE(agreement_, nullptr);
    // The handler sees all events but keeps three kinds, so focus and mouse events do not disturb
    // the counts.
    path_->AttachEvent(kEventAll, [this](EventArgs* args) {
      if (args->type == kEventReturn || args->type == kEventTab || args->type == kEventTextChange)
        events_.push_back(args->type);
      return true;
    });
  }
  void TearDown() override {
    // A test may already have destroyed the window, so the handle is checked first.
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    winshim::test::PumpUntilIdle();
    // The skin goes last, after the window is destroyed and its remaining messages have been
    // handled.
    skin_.reset();
  }
  void Click(Control* control, int dx = 10) {
    RECT pos = control->GetPos();
    // Control positions are relative to the window and the mouse works in screen coordinates,
    // hence the added 100 and 50. The click lands at half the control's height, dx pixels from its
    // left edge.
    winshim::test::MouseMove(POINT{100 + pos.left + dx, 50 + (pos.top + pos.bottom) / 2});
    winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
    winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
    winshim::test::PumpUntilIdle();
  }
  void Type(const std::u16string& text) {
    for (char16_t c : text) {
      // Key codes of letters are those of the capitals, so 'a' is sent as key 'A' with the text
      // "a". A character outside ASCII has no key of its own here and is sent as 0.
      int key = (c >= u'a' && c <= u'z') ? c - u'a' + 'A' : c < 0x80 ? c : 0;
      winshim::test::Key(key, std::u16string(1, c));
      winshim::test::PumpUntilIdle();
    }
  }
  // The modifier is down while the key's messages are handled.
  void Chord(int modifier, int key) {
    winshim::test::KeyDown(modifier);
    winshim::test::PumpUntilIdle();
    winshim::test::Key(key);
    winshim::test::PumpUntilIdle();
    winshim::test::KeyUp(modifier);
    winshim::test::PumpUntilIdle();
  }
  int Count(int32_t type) const {
    int n = 0;
    for (int32_t t : events_) n += t == type;
    return n;
  }
  // Pixels of the control's text rectangle that are not the white form background.
  int InkedPixels(RichEdit* edit) {
    // Forces a repaint, so that the pixels read below show the control's present state.
    InvalidateRect(hwnd_, nullptr, FALSE);
    winshim::test::PumpUntilIdle();
    RECT text = edit->GetTextRect();
    // The alpha byte is masked off in the comparison, so a pixel counts as ink by its colour
    // alone.
    int inked = 0;
    for (int y = text.top; y < text.bottom; ++y)
      for (int x = text.left; x < text.right; ++x)
        inked += (winshim::test::WindowPixel(hwnd_, x, y) & 0xFFFFFF) != 0xFFFFFF;
    return inked;
  }
  // The rows of the text rectangle as pixels, to see what a scroll moved.
  std::vector<std::uint32_t> Shot(RichEdit* edit) { return TextRectPixels(hwnd_, edit); }

  std::unique_ptr<DemoSkin> skin_;
  EditForm* form_ = nullptr;
  HWND hwnd_ = nullptr;
  RichEdit* path_ = nullptr;
  RichEdit* agreement_ = nullptr;
  std::vector<int32_t> events_;
};

TEST_F(RichEditTest, TypedTextReachesTheEditWithAChangeEventPerCharacter) {
  ASSERT_NE(path_->GetTextHost(), nullptr);
  Click(path_);
  EXPECT_TRUE(path_->IsFocused());
  Type(u"abc");
  EXPECT_EQ(path_->GetText(), u"abc");
  EXPECT_EQ(path_->GetUTF8Text(), "abc");
  // The change events are counted before SetUTF8Text is called, so the 3 belongs to the typed
  // letters.
  EXPECT_EQ(Count(kEventTextChange), 3);
  path_->SetUTF8Text("C:\\Program Files\\Orvale");
  EXPECT_EQ(path_->GetText(), u"C:\\Program Files\\Orvale");
}

TEST_F(RichEditTest, ReturnAndTabRaiseEventsAndInsertNothing) {
  Click(path_);
  Type(u"ab");
  // Drops the change events from typing, which leaves the two keys below to account for what is
  // counted.
  events_.clear();
  winshim::test::Key(VK_RETURN);
  winshim::test::PumpUntilIdle();
  winshim::test::KeyDown(VK_TAB);
  winshim::test::PumpUntilIdle();
  winshim::test::KeyUp(VK_TAB);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(Count(kEventReturn), 1);
  EXPECT_EQ(Count(kEventTab), 1);
  EXPECT_EQ(path_->GetText(), u"ab");
}

TEST_F(RichEditTest, ASingleLineEditCountsNonAsciiCharactersTwiceAgainstItsMaximumLength) {
  // The letters a and b count 1 each and é counts 2, which reaches the limit of 4 with three
  // characters. The c that follows is refused.
  path_->SetMaxLength(4);
  Click(path_);
  Type(u"ab");
  // Sent directly because Type would give é the key code 0.
  winshim::test::Key('E', u"\u00e9");
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(path_->GetText(), u"ab\u00e9");
  Type(u"c");
  EXPECT_EQ(path_->GetText(), u"ab\u00e9");
}

TEST_F(RichEditTest, SelectionCopiesAndPastesThroughTheClipboard) {
  Click(path_);
  Type(u"hello");
  // The caret stands after the last letter, so Shift with Home selects back to the start.
  Chord(VK_SHIFT, VK_HOME);
  EXPECT_EQ(path_->GetSelText(), u"hello");
  Chord(VK_CONTROL, 'C');
  // End drops the selection and leaves the caret behind the text. Without it the paste would
  // replace the selected word and the result would be a single "hello".
  winshim::test::Key(VK_END);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(path_->GetSelText(), u"");
  Chord(VK_CONTROL, 'V');
  EXPECT_EQ(path_->GetText(), u"hellohello");
}

TEST_F(RichEditTest, ThePromptShowsOnlyWhileTheEditIsEmpty) {
  // Taken while the edit is empty, so the ink counted is the prompt. This is the measure for the
  // two counts below.
  int with_prompt = InkedPixels(path_);
  EXPECT_GT(with_prompt, 40);
  Click(path_);
  Type(u".");
  int with_dot = InkedPixels(path_);
  // A dot has far less ink than the prompt, so a count under a quarter shows that the prompt is
  // gone and not drawn beneath the dot.
  EXPECT_LT(with_dot, with_prompt / 4);
  winshim::test::Key(VK_BACK);
  winshim::test::PumpUntilIdle();
  EXPECT_EQ(path_->GetText(), u"");
  // The edit still has the focus here, so it is the empty text that brings the prompt back.
  EXPECT_GT(InkedPixels(path_), with_dot);
}

TEST_F(RichEditTest, TheCaretBlinksOnlyWhileFocusedWithoutASelection) {
  // With a manual clock no time passes by itself, so the caret changes state just when the test
  // moves the time on.
  winshim::test::SetManualClock(true);
  auto blink = [] {
    // Half a second is one blink step. Moving the clock does not run the timers, so those that are
    // due are fired by hand.
    winshim::test::AdvanceClock(500);
    TimerManager::Instance()->FirePendingTimers();
  };
  Click(path_);
  Type(u"ab");
  ASSERT_TRUE(path_->IsCaretShown());
  blink();
  EXPECT_FALSE(path_->IsCaretShown());
  blink();
  EXPECT_TRUE(path_->IsCaretShown());
  // A selection hides the caret and stops the blink.
  Chord(VK_SHIFT, VK_HOME);
  EXPECT_FALSE(path_->IsCaretShown());
  // If the timer were still running, this step would switch the caret on again.
  blink();
  EXPECT_FALSE(path_->IsCaretShown());
  // Moving the focus away hides it as well.
  winshim::test::Key(VK_END);
  winshim::test::PumpUntilIdle();
  EXPECT_TRUE(path_->IsCaretShown());
  form_->SetFocus(nullptr);
  EXPECT_FALSE(path_->IsCaretShown());
  blink();
  blink();
  EXPECT_FALSE(path_->IsCaretShown());
  // The clock is shared by the whole test program, and later tests wait on real time.
  winshim::test::SetManualClock(false);
}

TEST_F(RichEditTest, TheReadOnlyAgreementScrollsSelectsAllOnDoubleClickAndTakesNoTyping) {
  // Sixty paragraphs, each ended by a carriage return, are more than the view can show. The number
  // is cut to one digit, so clause 12 reads "Clause 2". The text holds no letter x, which the
  // typing check below relies on.
  std::u16string agreement;
  for (int i = 1; i <= 60; ++i)
    agreement += u"Clause " + std::u16string(1, u'0' + i % 10) + u": the licence terms.\r";
  agreement_->SetText(agreement);
  // The picture at the top is the reference: it must differ after a scroll down and be the same
  // again after the return to the top.
  std::vector<std::uint32_t> top = Shot(agreement_);
  agreement_->ScrollPageDown();
  EXPECT_NE(Shot(agreement_), top);
  agreement_->ScrollToTop();
  EXPECT_EQ(Shot(agreement_), top);
  // The wheel scrolls it too.
  RECT pos = agreement_->GetPos();
  // The wheel acts on the control under the cursor, so the mouse is moved over the agreement
  // first.
  winshim::test::MouseMove(POINT{100 + pos.left + 20, 50 + pos.top + 20});
  winshim::test::Wheel(-120);
  // The view eases down on the timer manager.
  EXPECT_TRUE(ov_testing::WaitUntil([this] {
    winshim::test::PumpUntilIdle();
    // Both conditions are needed: the position shows that the scroll has begun, and the stopped
    // player that it has ended, so the picture is not taken halfway.
    return agreement_->VerticalScrollBar()->GetScrollPos() > 0 &&
           !agreement_->LinePlayer().IsPlaying();
  }));
  EXPECT_NE(Shot(agreement_), top);

  Click(agreement_, 20);
  Type(u"x");
  EXPECT_EQ(agreement_->GetText().find(u'x'), std::u16string::npos);
  // A second click at once at the same place is a double click.
  winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
  winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
  winshim::test::PumpUntilIdle();
  // The sizes can be equal only if the selection covers the whole text.
  EXPECT_EQ(agreement_->GetSelText().size(), agreement_->GetText().size());
  // Clicking the other edit moves the focus there, and the agreement must then drop its selection.
  Click(path_);
  EXPECT_EQ(agreement_->GetSelText(), u"");
}

TEST_F(RichEditTest, ALinkIsAnnouncedAsAHeaderedRecordHoldingItsText) {
  path_->SetText(u"see terms");
  ENLINK link{};
  link.msg = WM_LBUTTONUP;
  // The end of the range is exclusive: positions 4 to 8 of "see terms" hold the five letters of
  // "terms".
  link.chrg = CHARRANGE{4, 9};
  // The notification is handed to the control directly, so the test needs no real link in the
  // text.
  path_->OnTxNotify(EN_LINK, &link);
  ASSERT_EQ(form_->notified_codes.size(), 1u);
  EXPECT_EQ(form_->notified_codes[0], EN_LINK);
  EXPECT_EQ(form_->notified_from[0], hwnd_);
  EXPECT_EQ(form_->link_texts[0], u"terms");
  // A link merely hovered is not announced.
  link.msg = WM_MOUSEMOVE;
  path_->OnTxNotify(EN_LINK, &link);
  EXPECT_EQ(form_->notified_codes.size(), 1u);
  // Other notifications get the window's header filled in.
  SELCHANGE change{};
  path_->OnTxNotify(EN_SELCHANGE, &change);
  ASSERT_EQ(form_->notified_codes.size(), 2u);
  EXPECT_EQ(form_->notified_codes[1], EN_SELCHANGE);
  // The header is filled in within the caller's own record, so the change can be read from the
  // local variable.
  EXPECT_EQ(change.nmhdr.hwndFrom, hwnd_);
}

TEST(RichEditAttributeTest, AttributesSetTheEditStyleInTheirOrder) {
  // The vertical value is 0 for top, 1 for centre and 2 for bottom, kept apart from the style
  // bits. Later settings override earlier ones on the same axis: after "right bottom" and then
  // "left", the text is left again, which has no style bit, but still at the bottom. The values
  // "no" and "yes" change nothing in these cases.
  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    DWORD style;
    int32_t vertical;
  };
  const Case cases[] = {
      {{}, ES_MULTILINE, 0},
      {{{u"align", u"hcenter vcenter"}}, ES_MULTILINE | ES_CENTER, 1},
      {{{u"align", u"hcenter right"}}, ES_MULTILINE | ES_RIGHT, 0},
      {{{u"align", u"right bottom"}, {u"align", u"left"}}, ES_MULTILINE, 2},
      {{{u"multiline", u"false"}, {u"autohscroll", u"true"}}, ES_AUTOHSCROLL, 0},
      {{{u"multiline", u"no"}}, ES_MULTILINE, 0},
      {{{u"vscrollbar", u"true"}, {u"autovscroll", u"true"}},
       ES_MULTILINE | WS_VSCROLL | ES_DISABLENOSCROLL | ES_AUTOVSCROLL,
       0},
      {{{u"hscrollbar", u"yes"}}, ES_MULTILINE, 0},
      {{{u"readonly", u"true"}, {u"password", u"true"}},
       ES_MULTILINE | ES_READONLY | ES_PASSWORD,
       0},
      {{{u"number", u"true"}}, ES_MULTILINE | ES_NUMBER, 0},
  };
  for (const Case& c : cases) {
    RichEdit edit;
    // Collects the attributes as they are set, so that a failure names the case it came from.
    std::u16string trace;
    for (const auto& [name, value] : c.attributes) {
      edit.SetAttribute(name, value);
      trace += name + u"=" + value + u" ";
    }
    EXPECT_EQ(edit.GetEditStyle(), c.style) << std::string(trace.begin(), trace.end());
    EXPECT_EQ(edit.GetTextVerticalAlign(), c.vertical);
  }
}

TEST(RichEditAttributeTest, WithoutAHostTextOperationsAnswerEmpty) {
  // This edit was never put into a window and so has no text host. Text given to it is not kept.
  RichEdit edit;
  edit.SetText(u"kept");
  EXPECT_EQ(edit.GetText(), u"");
  EXPECT_EQ(edit.GetSelText(), u"");
  LRESULT result = 0;
  // The answer 1 is S_FALSE, which is not a COM error code, so a caller has to compare it with
  // S_OK to notice that nothing handled the message.
  EXPECT_EQ(edit.TxSendMessage(WM_CHAR, 'a', 0, &result), 1);
  edit.SetFixedWidth(kSizeAuto);
  EXPECT_EQ(edit.EstimateSize(SIZE{100, 100}).cx, kSizeAuto);
}

TEST(TextHostTest, FontHeightsAndExtentsFollowTheDeviceResolution) {
  // A twip is 1/1440 inch, so 12 pixels at 96 per inch are 12 * 1440 / 96 = 180, and at 120 per
  // inch 144. A resolution of 0 is taken as 96, which avoids a division by zero.
  EXPECT_EQ(CTxtWinHost::TwipsOfFontHeight(-12, 96), 180);
  EXPECT_EQ(CTxtWinHost::TwipsOfFontHeight(-12, 120), 144);
  EXPECT_EQ(CTxtWinHost::TwipsOfFontHeight(-12, 0), 180);
  // There are 2540 of these units in an inch, so 96 pixels at 96 per inch and 120 at 120 per inch
  // both give 2540.
  EXPECT_EQ(CTxtWinHost::HimetricOfPixels(96, 96), 2540);
  EXPECT_EQ(CTxtWinHost::HimetricOfPixels(96, 0), 2540);
  EXPECT_EQ(CTxtWinHost::HimetricOfPixels(120, 120), 2540);
}

TEST_F(RichEditTest, TheHostRefusesUnknownInterfacesAndCentresItsText) {
  CTxtWinHost* host = path_->GetTextHost();
  // Starts as a non-null value, so the check below proves that a refused request clears the
  // pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(host->QueryInterface(IID_ITextServices, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(host->QueryInterface(IID_ITextHost, &object), S_OK);
  EXPECT_EQ(object, static_cast<ITextHost*>(host));
  // A successful QueryInterface adds a reference, and this gives it back. The control still holds
  // the host, which is used again below.
  host->Release();
  EXPECT_EQ(host->GetExtent().cx, CTxtWinHost::HimetricOfPixels(
                                      path_->GetTextRect().right - path_->GetTextRect().left, 96));

  // The mask has all bits set, so the host reports all the properties it has and the tests pick
  // out single ones.
  DWORD bits = 0;
  host->TxGetPropertyBits(0xFFFFFFFF, &bits);
  EXPECT_EQ(bits & TXTBIT_MULTILINE, 0u);
  EXPECT_EQ(bits & TXTBIT_WORDWRAP, 0u);
  agreement_->GetTextHost()->TxGetPropertyBits(0xFFFFFFFF, &bits);
  EXPECT_NE(bits & TXTBIT_MULTILINE, 0u);
  EXPECT_NE(bits & TXTBIT_READONLY, 0u);

  // Centred in a 100-pixel rectangle, one line of text moves down by half the space it leaves.
  agreement_->SetText(u"one line");
  agreement_->SetAttribute(u"align", u"vcenter");
  host = agreement_->GetTextHost();
  // The rectangle is 200 wide and 100 high. The width of 200 passed to TxGetNaturalSize matches
  // it, so the text is measured under the same wrapping.
  RECT rect{10, 10, 210, 110};
  host->SetClientRect(rect);
  LONG width = 200, height = 0;
  SIZE extent{-1, -1};
  host->GetTextServices()->TxGetNaturalSize(DVASPECT_CONTENT, host->TxGetDC(), nullptr, nullptr,
                                            TXTNS_FITTOCONTENT, &extent, &width, &height);
  ASSERT_GT(height, 0);
  EXPECT_EQ(host->GetAlignedClientRect().top, 10 + (100 - height) / 2);
  agreement_->SetAttribute(u"align", u"bottom");
  EXPECT_EQ(host->GetAlignedClientRect().top, 10 + 100 - height);
}

}  // namespace
}  // namespace ui
