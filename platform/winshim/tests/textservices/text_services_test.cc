// The engine through its host interface: text, selection, editing, caret and scroll reports,
// notifications, measuring and drawing, with a fake host.
#include <string>

#include "textservices/text_services_fixture.h"

namespace textservices_test {
namespace {

TEST_F(TextServicesTest, InterfacesAreQueriedByTheirIds) {
  void* object = nullptr;
  EXPECT_EQ(services_->QueryInterface(IID_ITextServices, &object), S_OK);
  EXPECT_EQ(object, services_);
  // Gives back the reference that the successful query added.
  services_->Release();
  EXPECT_EQ(services_->QueryInterface(IID_ITextHost, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // A value that is not null, so the check below proves that the failing call cleared it.
  IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
  // A non-null first argument asks for aggregation, which the engine refuses.
  EXPECT_EQ(CreateTextServices(services_, &host_, &unknown), E_INVALIDARG);
  EXPECT_EQ(unknown, nullptr);
}

// Paragraph ends are stored as a single \r whatever the input used, and are widened to \r\n only
// for callers that ask for it.
TEST_F(TextServicesTest, TextKeepsParagraphsAsCarriageReturns) {
  SetText(u"one\r\ntwo\nthree");
  EXPECT_EQ(Text(), u"one\rtwo\rthree");
  EXPECT_EQ(Text(GT_USECRLF), u"one\r\ntwo\r\nthree");
  GETTEXTLENGTHEX crlf{GTL_USECRLF, CP_UNICODE};
  // 13 stored units plus one more for each of the two paragraph ends.
  EXPECT_EQ(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&crlf)), 15);

  // A short buffer gets what fits and its NUL; UTF-8 is counted in bytes.
  char16_t small[4] = {u'x', u'x', u'x', u'x'};
  GETTEXTEX get{sizeof(small), GT_DEFAULT, CP_UNICODE, nullptr, nullptr};
  // The 8-byte buffer holds 4 units: three letters and the NUL, which the returned count leaves
  // out. The x filling shows that the NUL was really written.
  EXPECT_EQ(Send(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(small)), 3);
  EXPECT_EQ(std::u16string(small), u"one");
  SetText(u"d\u00e9j\u00e0");
  GETTEXTLENGTHEX utf8_length{GTL_DEFAULT, CP_UTF8};
  // Four characters, of which the two accented ones take two bytes each in UTF-8.
  EXPECT_EQ(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&utf8_length)), 6);
  char utf8[16] = {};
  GETTEXTEX get_utf8{sizeof(utf8), GT_DEFAULT, CP_UTF8, nullptr, nullptr};
  Send(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get_utf8), reinterpret_cast<LPARAM>(utf8));
  EXPECT_STREQ(utf8, "d\xc3\xa9j\xc3\xa0");
}

TEST_F(TextServicesTest, SelectionIsSetReadAndReplaced) {
  SetText(u"hello world");
  Select(0, 5);
  EXPECT_EQ(SelectedText(), u"hello");
  Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"goodbye"));
  EXPECT_EQ(Text(), u"goodbye world");
  // The caret lands after the inserted word, and both ends of the selection meet there.
  EXPECT_EQ(Selection().cpMin, 7);
  EXPECT_EQ(Selection().cpMax, 7);

  Select(0, -1);  // everything
  EXPECT_EQ(SelectedText(), u"goodbye world");
  Select(-1, 0);  // nothing; the caret stays where the selection was active
  EXPECT_EQ(Selection().cpMin, Selection().cpMax);
  Select(50, 2);  // clamped, anchor after the active end
  EXPECT_EQ(Selection().cpMin, 2);
  // 50 is cut to the text length of 13. The range is reported in ascending order although its
  // anchor was the larger value.
  EXPECT_EQ(Selection().cpMax, 13);
}

TEST_F(TextServicesTest, TypingEditsAtTheCaretAndNotifiesChangesOnlyWhenAsked) {
  Type(u"abc");
  EXPECT_EQ(Text(), u"abc");
  // The event mask starts empty, so the three letters were not reported.
  EXPECT_EQ(CountNotifications(EN_CHANGE), 0);
  // The message answers with the mask that was set before.
  EXPECT_EQ(Send(EM_SETEVENTMASK, 0, ENM_CHANGE), static_cast<LRESULT>(ENM_NONE));
  EXPECT_EQ(Send(EM_GETEVENTMASK), static_cast<LRESULT>(ENM_CHANGE));
  // The caret goes from 3 to 2, so X lands between b and c. The two backspaces then take X and b,
  // leaving "ac" with the caret at 1, in front of the c that Delete removes.
  Key(VK_LEFT);
  Type(u"X");
  EXPECT_EQ(Text(), u"abXc");
  Send(WM_CHAR, u'\b');
  Send(WM_CHAR, u'\b');
  EXPECT_EQ(Text(), u"ac");
  Key(VK_DELETE);
  EXPECT_EQ(Text(), u"a");
  Key(VK_HOME);
  Type(u"\r");
  Key(VK_END);
  Type(u"\tz");
  EXPECT_EQ(Text(), u"\ra\tz");
  // Counted since the mask was set: X, two backspaces, Delete, the \r, the tab and z.
  EXPECT_EQ(CountNotifications(EN_CHANGE), 7);
  // Control characters of Ctrl+letter keys type nothing.
  Type(u"\x01\x03\x16");
  EXPECT_EQ(Text(), u"\ra\tz");
}

TEST_F(TextServicesTest, ArrowsMoveBySurrogatePairsAndShiftExtends) {
  // The emoji takes two units, so the text is 4 units long. The first Left goes from 4 to 3, and
  // the second steps over the whole pair to 1.
  SetText(u"a\U0001F600b");
  Key(VK_END);
  Key(VK_LEFT);
  Key(VK_LEFT);
  EXPECT_EQ(Selection().cpMin, 1);
  Send(WM_CHAR, u'\b');
  EXPECT_EQ(Text(), u"\U0001F600b");
  // Delete at position 0 removes both halves of the pair, never one alone.
  Key(VK_DELETE);
  EXPECT_EQ(Text(), u"b");

  SetText(u"one two three");
  // Setting the text left the caret at 0, and a word step goes to the start of the next word.
  KeyWith(VK_CONTROL, VK_RIGHT);
  EXPECT_EQ(Selection().cpMin, 4);
  // Shift stays down for both steps while Ctrl is let go between them: the first goes by word from
  // 4 to 8, the second by character to 9, selecting "two t".
  winshim::test::KeyDown(VK_SHIFT);
  winshim::test::KeyDown(VK_CONTROL);
  Key(VK_RIGHT);
  winshim::test::KeyUp(VK_CONTROL);
  Key(VK_RIGHT);
  winshim::test::KeyUp(VK_SHIFT);
  EXPECT_EQ(SelectedText(), u"two t");
  Key(VK_LEFT);  // collapses to the start
  EXPECT_EQ(Selection().cpMin, 4);
  EXPECT_EQ(Selection().cpMax, 4);
  KeyWith(VK_CONTROL, 'A');
  EXPECT_EQ(SelectedText(), u"one two three");
}

// The lines cover positions 0 to 6, 7 to 9 and 10 to 16. Vertical moves aim for the column where
// the movement began, not for the one that a short line forced on the caret.
TEST_F(TextServicesTest, UpAndDownKeepTheColumnAcrossLines) {
  SetText(u"abcdef\rab\rabcdef");
  Key(VK_END);  // end of the first line
  CHARRANGE end_of_first = Selection();
  EXPECT_EQ(end_of_first.cpMin, 6);
  Key(VK_DOWN);
  EXPECT_EQ(Selection().cpMin, 9);  // the short line's end
  Key(VK_DOWN);
  EXPECT_EQ(Selection().cpMin, 16);  // back at the remembered column
  Key(VK_UP);
  Key(VK_UP);
  // Going up through the short line again returns to 6, so the remembered column survives a change
  // of direction.
  EXPECT_EQ(Selection().cpMin, 6);
  KeyWith(VK_CONTROL, VK_END);
  EXPECT_EQ(Selection().cpMin, 16);
  KeyWith(VK_CONTROL, VK_HOME);
  EXPECT_EQ(Selection().cpMin, 0);
}

TEST_F(TextServicesTest, CopyCutAndPaste) {
  SetText(u"copy me");
  Select(0, 4);
  KeyWith(VK_CONTROL, 'C');
  Key(VK_END);
  KeyWith(VK_CONTROL, 'V');
  EXPECT_EQ(Text(), u"copy mecopy");
  // Five characters, so the space is cut as well. The caret is left at 0, where Shift+Insert puts
  // "copy " back.
  Select(0, 5);
  KeyWith(VK_CONTROL, 'X');
  EXPECT_EQ(Text(), u"mecopy");
  KeyWith(VK_SHIFT, VK_INSERT);
  EXPECT_EQ(Text(), u"copy mecopy");
}

TEST_F(TextServicesTest, MaximumLengthRefusesTypingAndCutsPastes) {
  host_.max_length = 5;
  // The engine learns of the new limit through this call; the first argument names the bits that
  // changed, the second their new values.
  services_->OnTxPropertyBitsChange(TXTBIT_MAXLENGTHCHANGE, TXTBIT_MAXLENGTHCHANGE);
  Type(u"abcdefg");
  EXPECT_EQ(Text(), u"abcde");
  // One for each refused letter, f and g, although no event mask was set.
  EXPECT_EQ(CountNotifications(EN_MAXTEXT), 2);
  // The program's own text is not limited; a paste takes what fits.
  SetText(u"12");
  Select(0, 2);
  KeyWith(VK_CONTROL, 'C');
  Key(VK_END);
  Type(u"34");
  KeyWith(VK_CONTROL, 'V');
  // The text had reached 4 of 5 characters, so only the "1" of the copied "12" fits.
  EXPECT_EQ(Text(), u"12341");
  Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"program"));
  // EM_REPLACESEL counts as the program's own text and goes past the limit.
  EXPECT_EQ(Text(), u"12341program");
}

// Typing, deleting, cutting and pasting are refused, while SetText and EM_REPLACESEL still change
// the text.
TEST_F(TextServicesTest, ReadOnlyRefusesTheUserButNotTheProgram) {
  host_.property_bits |= TXTBIT_READONLY;
  services_->OnTxPropertyBitsChange(TXTBIT_READONLY, TXTBIT_READONLY);
  SetText(u"fixed");
  Type(u"x");
  Send(WM_CHAR, u'\b');
  Key(VK_DELETE);
  KeyWith(VK_CONTROL, 'X');
  KeyWith(VK_CONTROL, 'V');
  EXPECT_EQ(Text(), u"fixed");
  Select(0, -1);
  Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"changed"));
  EXPECT_EQ(Text(), u"changed");
}

TEST_F(TextServicesTest, SingleLineKeepsOneLine) {
  host_.property_bits &= ~TXTBIT_MULTILINE;
  // The bit is named as changed with a new value of 0, which reports it as switched off.
  services_->OnTxPropertyBitsChange(TXTBIT_MULTILINE, 0);
  SetText(u"first\r\nsecond");
  // Everything from the first paragraph end on is dropped.
  EXPECT_EQ(Text(), u"first");
  Type(u"\r!");
  // Enter is ignored, and the "!" goes in at the caret, which setting the text left at the start.
  EXPECT_EQ(Text(), u"!first");
  Stream("{\\rtf1 a\\par b}", SF_RTF);
  // Streamed RTF is cut at its first \par in the same way.
  EXPECT_EQ(Text(), u"a");
}

TEST_F(TextServicesTest, CaretIsReportedInWindowCoordinatesWhileFocused) {
  SetText(u"ab");
  EXPECT_EQ(host_.caret.creations, 0);  // nothing before the focus
  Focus();
  EXPECT_EQ(host_.caret.creations, 1);
  EXPECT_EQ(host_.caret.width, 1);
  // A range rather than one number, as the line height depends on the font in use.
  EXPECT_GE(host_.caret.height, 16);
  EXPECT_LE(host_.caret.height, 22);
  EXPECT_EQ(host_.caret.x, host_.client.left);
  EXPECT_EQ(host_.caret.y, host_.client.top);
  EXPECT_TRUE(host_.caret.shown);
  Key(VK_END);
  // The caret stands after the text: as far as the text is wide.
  EXPECT_EQ(host_.caret.x - host_.client.left, NaturalSize(0).cx - 1);
  Type(u"\r");
  EXPECT_EQ(host_.caret.x, host_.client.left);
  // The caret is as high as its line, so one line down is one caret height.
  EXPECT_EQ(host_.caret.y, host_.client.top + host_.caret.height);
  Select(0, 1);
  EXPECT_FALSE(host_.caret.shown);  // hidden over a selection
  Send(WM_KILLFOCUS);
  EXPECT_FALSE(host_.caret.shown);
}

TEST_F(TextServicesTest, ScrollBarsAreReportedAndFollowScrollRequests) {
  host_.scroll_bars = WS_VSCROLL | ES_AUTOVSCROLL | ES_DISABLENOSCROLL;
  services_->OnTxPropertyBitsChange(TXTBIT_SCROLLBARCHANGE, TXTBIT_SCROLLBARCHANGE);
  SetText(u"short");
  // With ES_DISABLENOSCROLL, a bar that has nothing to scroll is disabled instead of hidden.
  EXPECT_EQ(host_.bars[SB_VERT].enabled_arrows, static_cast<int>(ESB_DISABLE_BOTH));
  int view = host_.client.bottom - host_.client.top;
  EXPECT_LE(host_.bars[SB_VERT].max, view);

  std::u16string lines;
  // Each of the 20 lines ends in \r, so an empty line follows the last of them.
  for (int i = 0; i < 20; ++i) lines += u"line " + std::u16string(1, u'a' + i) + u"\r";
  SetText(lines);
  int content = host_.bars[SB_VERT].max;
  EXPECT_EQ(content, NaturalSize(host_.client.right - host_.client.left).cy);
  EXPECT_GT(content, view);
  EXPECT_EQ(host_.bars[SB_VERT].enabled_arrows, static_cast<int>(ESB_ENABLE_BOTH));
  EXPECT_EQ(host_.bars[SB_VERT].position, 0);

  Send(WM_VSCROLL, SB_PAGEDOWN);
  // A page is the full height of the view, with no overlap.
  EXPECT_EQ(host_.bars[SB_VERT].position, view);
  Send(WM_VSCROLL, SB_BOTTOM);
  // The range covers the whole content, so the last position is the one where the content's end
  // meets the bottom of the view.
  EXPECT_EQ(host_.bars[SB_VERT].position, content - view);
  Send(WM_VSCROLL, SB_LINEUP);
  EXPECT_LT(host_.bars[SB_VERT].position, content - view);
  // The wanted position travels in the high word, above the request code.
  Send(WM_VSCROLL, MAKELPARAM(SB_THUMBPOSITION, 37));
  EXPECT_EQ(host_.bars[SB_VERT].position, 37);
  Send(WM_VSCROLL, SB_TOP);
  EXPECT_EQ(host_.bars[SB_VERT].position, 0);

  // Typing at the end brings the caret into view.
  Focus();
  KeyWith(VK_CONTROL, VK_END);
  Type(u"x");
  EXPECT_EQ(host_.bars[SB_VERT].position, content - view);
  // At the bottom position the last line ends exactly at the client edge, and so does the caret on
  // it.
  EXPECT_EQ(host_.caret.y + host_.caret.height, host_.client.bottom);
}

TEST_F(TextServicesTest, SingleLineScrollsSidewaysToKeepTheCaretInView) {
  host_.property_bits &= ~(TXTBIT_MULTILINE | TXTBIT_WORDWRAP);
  host_.scroll_bars = WS_HSCROLL | ES_AUTOHSCROLL;
  services_->OnTxPropertyBitsChange(TXTBIT_MULTILINE | TXTBIT_SCROLLBARCHANGE, 0);
  Focus();
  Type(u"a path much longer than the edit is wide, typed to its end");
  int width = host_.client.right - host_.client.left;
  EXPECT_GT(host_.bars[SB_HORZ].max, width);
  // Scrolled as far as it goes, since the caret is at the end of the text.
  EXPECT_EQ(host_.bars[SB_HORZ].position, host_.bars[SB_HORZ].max - width);
  // The caret is one pixel wide and must be visible itself, so it takes the last column inside the
  // client rectangle.
  EXPECT_EQ(host_.caret.x, host_.client.right - 1);
  Key(VK_HOME);
  EXPECT_EQ(host_.bars[SB_HORZ].position, 0);
  EXPECT_EQ(host_.caret.x, host_.client.left);
}

// Selection changes and wanted sizes are reported only once their bits are in the event mask, and
// a selection only when it really differs.
TEST_F(TextServicesTest, SelectionAndResizeNotificationsFollowTheEventMask) {
  SetText(u"abc");
  Select(0, 2);
  EXPECT_EQ(CountNotifications(EN_SELCHANGE), 0);
  Send(EM_SETEVENTMASK, 0, ENM_SELCHANGE | ENM_REQUESTRESIZE);
  Select(1, 3);
  EXPECT_EQ(CountNotifications(EN_SELCHANGE), 1);
  Select(1, 3);  // no change, no notification
  EXPECT_EQ(CountNotifications(EN_SELCHANGE), 1);
  // Replaces the selected "bc", so the text becomes two lines and the engine asks for a new size.
  Type(u"\rdef");
  ASSERT_FALSE(host_.resize_requests.empty());
  const RECT& asked = host_.resize_requests.back();
  SIZE natural = NaturalSize(host_.client.right - host_.client.left);
  EXPECT_EQ(asked.bottom - asked.top, natural.cy);
  // The natural width is one pixel more than the width asked for, which is the room the caret
  // needs after the text.
  EXPECT_EQ(asked.right - asked.left + 1, natural.cx);
}

TEST_F(TextServicesTest, ClientRectangleChangesRewrapTheText) {
  SetText(u"many words that wrap at a narrow width but not at a wide one");
  LONG wide_height = NaturalSize(host_.client.right - host_.client.left).cy;
  // The host's rectangle has to change before the call that reports it, since the call itself
  // carries no rectangle.
  host_.client.right = host_.client.left + 60;
  services_->OnTxPropertyBitsChange(TXTBIT_VIEWINSETCHANGE, TXTBIT_VIEWINSETCHANGE);
  EXPECT_GT(NaturalSize(60).cy, wide_height);
  // Measuring must not disturb the layout, so asking twice gives the same height.
  EXPECT_EQ(NaturalSize(60).cy, NaturalSize(60).cy);
  // Without word wrap it stays one line at any width.
  host_.property_bits &= ~TXTBIT_WORDWRAP;
  services_->OnTxPropertyBitsChange(TXTBIT_WORDWRAP, 0);
  LONG one_line = NaturalSize(60).cy;
  EXPECT_LT(one_line, wide_height * 2);
  // With wrapping off, the width passed in does not limit the line, and the full text width comes
  // back.
  EXPECT_GT(NaturalSize(60).cx, 200);
}

// Pressing the button takes focus and capture and sets the anchor; moves with capture extend the
// selection until the button is released.
TEST_F(TextServicesTest, MouseClicksPlaceTheCaretAndDragsSelectWithCapture) {
  SetText(u"hello world");
  LONG width = NaturalSize(0).cx;
  int y = host_.client.top + 5;
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Point(host_.client.left + 1, y));
  EXPECT_EQ(host_.focus_requests, 1);
  EXPECT_TRUE(host_.captured);
  EXPECT_EQ(Selection().cpMin, 0);
  // A point past the end of the line counts as the end of the text.
  Send(WM_MOUSEMOVE, MK_LBUTTON, Point(host_.client.left + width + 20, y));
  EXPECT_EQ(SelectedText(), u"hello world");
  Send(WM_LBUTTONUP, 0, Point(host_.client.left + width + 20, y));
  EXPECT_FALSE(host_.captured);
  Send(WM_MOUSEMOVE, 0, Point(host_.client.left + 1, y));  // no drag any more
  EXPECT_EQ(SelectedText(), u"hello world");

  // A double click near the end selects the whole word under it.
  Send(WM_LBUTTONDBLCLK, MK_LBUTTON, Point(host_.client.left + width - 5, y));
  EXPECT_EQ(SelectedText(), u"world");

  // Dragging out of the view scrolls on the engine's timer.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Point(host_.client.left + 1, y));
  Send(WM_MOUSEMOVE, MK_LBUTTON, Point(host_.client.left + 1, host_.client.bottom + 30));
  EXPECT_EQ(host_.timers.size(), 1u);
  // Starts as S_FALSE, so S_OK below can only come from the engine accepting its own timer.
  HRESULT hr = S_FALSE;
  // The timer's id is the engine's choice, so it is read back from the host.
  Send(WM_TIMER, host_.timers.begin()->first, 0, &hr);
  EXPECT_EQ(hr, S_OK);
  Send(WM_LBUTTONUP, 0, Point(host_.client.left + 1, y));
  // Releasing the button must also stop the timer, or the view would go on scrolling.
  EXPECT_TRUE(host_.timers.empty());

  Send(WM_SETCURSOR);
  EXPECT_EQ(host_.cursor, LoadCursorW(nullptr, IDC_IBEAM));
}

TEST_F(TextServicesTest, DrawsTextInTheHostsColourWithinTheClientRectangle) {
  ov_testing::DibCanvas canvas(240, 160);
  SetText(u"Hello");
  // Host colours are 0x00BBGGRR, while canvas pixels are 0xAARRGGBB. The counts below look for red
  // at shift 16 and expect no blue at shift 0, which catches swapped channels.
  host_.char_format.crTextColor = 0x000000FF;  // red
  services_->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
  Draw(&canvas);
  RECT ink = canvas.InkBounds();
  EXPECT_GE(ink.left, host_.client.left);
  EXPECT_GE(ink.top, host_.client.top);
  EXPECT_LT(ink.bottom, host_.client.top + 24);
  EXPECT_LT(ink.right, host_.client.left + NaturalSize(0).cx + 1);
  EXPECT_GT(CountColored(canvas, 16, host_.client), 20);
  EXPECT_EQ(CountColored(canvas, 0, host_.client), 0);

  // Drawing only where asked.
  ov_testing::DibCanvas part(240, 160);
  // The right edge is exclusive, so the last column that may be drawn is left + 4.
  RECT update{0, 0, host_.client.left + 5, 160};
  Draw(&part, &update);
  EXPECT_LE(part.InkBounds().right, host_.client.left + 4);

  // An opaque back fills the client rectangle with the window colour.
  host_.back_style = TXTBACK_OPAQUE;
  services_->OnTxPropertyBitsChange(TXTBIT_BACKSTYLECHANGE, TXTBIT_BACKSTYLECHANGE);
  ov_testing::DibCanvas opaque(240, 160);
  Draw(&opaque);
  // The last pixel inside the rectangle is filled, and the one diagonally beyond it stays
  // untouched.
  EXPECT_EQ(opaque.Pixel(host_.client.right - 1, host_.client.bottom - 1), 0xFFFFFFFFu);
  EXPECT_EQ(opaque.Pixel(host_.client.right, host_.client.bottom), 0u);
}

TEST_F(TextServicesTest, SelectionIsHighlightedWhileFocusedUnlessShownAlways) {
  SetText(u"select");
  Select(0, -1);
  ov_testing::DibCanvas unfocused(240, 160);
  Draw(&unfocused);
  // The highlight is the only blue thing drawn, so a count of blue pixels tells whether it shows.
  EXPECT_EQ(CountColored(unfocused, 0, host_.client), 0);
  Focus();
  ov_testing::DibCanvas focused(240, 160);
  Draw(&focused);
  EXPECT_GT(CountColored(focused, 0, host_.client), 100);  // the blue highlight
  Send(WM_KILLFOCUS);
  // With this bit cleared, the selection stays visible after the focus is lost.
  host_.property_bits &= ~TXTBIT_HIDESELECTION;
  services_->OnTxPropertyBitsChange(TXTBIT_HIDESELECTION, 0);
  ov_testing::DibCanvas kept(240, 160);
  Draw(&kept);
  EXPECT_GT(CountColored(kept, 0, host_.client), 100);
}

// The mask covers drawing and the clipboard, but not the program's own reads. The field is never
// focused here, so no highlight or caret enters the pixel comparisons.
TEST_F(TextServicesTest, PasswordFieldNeverShowsItsText) {
  SetText(u"known");
  Select(0, -1);
  // Puts a known word on the clipboard before the password is set, so a copy that wrongly went
  // through would show in the later paste.
  KeyWith(VK_CONTROL, 'C');
  host_.property_bits |= TXTBIT_USEPASSWORD;
  services_->OnTxPropertyBitsChange(TXTBIT_USEPASSWORD, TXTBIT_USEPASSWORD);
  SetText(u"WMWM");
  ov_testing::DibCanvas masked(240, 160);
  Draw(&masked);
  // The program still reads the text; the user cannot copy it out.
  EXPECT_EQ(Text(), u"WMWM");
  Select(0, -1);
  KeyWith(VK_CONTROL, 'C');
  KeyWith(VK_CONTROL, 'X');
  EXPECT_EQ(Text(), u"WMWM");
  Select(4, 4);
  KeyWith(VK_CONTROL, 'V');
  EXPECT_EQ(Text(), u"WMWMknown");  // the clipboard kept what it had

  // What shows is exactly a row of bullets, however many characters there are.
  Select(0, -1);
  // Restores the text that `masked` was drawn from, so the two canvases differ only by the mask.
  Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"WMWM"));
  host_.property_bits &= ~TXTBIT_USEPASSWORD;
  services_->OnTxPropertyBitsChange(TXTBIT_USEPASSWORD, 0);
  ov_testing::DibCanvas clear(240, 160);
  Draw(&clear);
  EXPECT_FALSE(SamePixels(masked, clear));
  SetText(u"\u2022\u2022\u2022\u2022");
  ov_testing::DibCanvas bullets(240, 160);
  Draw(&bullets);
  // Equal pixels mean that neither the shape nor the width of the real letters shows through.
  EXPECT_TRUE(SamePixels(masked, bullets));

  // The host's own password character is used when it gives one.
  host_.property_bits |= TXTBIT_USEPASSWORD;
  host_.password_char = u'*';
  services_->OnTxPropertyBitsChange(TXTBIT_USEPASSWORD, TXTBIT_USEPASSWORD);
  SetText(u"WMWM");
  ov_testing::DibCanvas stars(240, 160);
  Draw(&stars);
  host_.property_bits &= ~TXTBIT_USEPASSWORD;
  services_->OnTxPropertyBitsChange(TXTBIT_USEPASSWORD, 0);
  // The same characters typed openly give the reference picture for the masked ones.
  SetText(u"****");
  ov_testing::DibCanvas plain_stars(240, 160);
  Draw(&plain_stars);
  EXPECT_TRUE(SamePixels(stars, plain_stars));
}

TEST_F(TextServicesTest, HostValuesOutOfRangeAreBounded) {
  // Extreme rectangles, sizes and tab stops lay out and edit without overflowing anything.
  const RECT rects[] = {{0x7FFFFFF0, 0x7FFFFFF0, -0x7FFFFFF0, -0x7FFFFFF0},
                        {-0x7FFFFFF0, -0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFF0},
                        {5, 5, 5, 5}};
  // A height close to the integer limit would overflow if it were scaled in 32 bits.
  host_.char_format.yHeight = 0x7FFFFFFF;
  host_.para_format.rgxTabs[0] = 0x7FFFFFFF;
  host_.scroll_bars = WS_VSCROLL | WS_HSCROLL;
  Focus();
  for (const RECT& rect : rects) {
    host_.client = rect;
    // Reports every property as changed. TXTBIT_READONLY is among the values passed, although the
    // host's own bits do not have it, and the typing below must still work.
    services_->OnTxPropertyBitsChange(0xFFFFFFFF, 0xFFFFFFFF);
    SetText(u"a\tb\rc");
    Type(u"xyz");
    Key(VK_DOWN);
    Key(VK_NEXT);
    Send(WM_VSCROLL, SB_BOTTOM);
    Send(WM_HSCROLL, SB_RIGHT);
    // Neither a huge nor a negative width may yield an empty or negative height.
    EXPECT_GT(NaturalSize(0x7FFFFFFF).cy, 0);
    EXPECT_GT(NaturalSize(-5).cy, 0);
    ov_testing::DibCanvas canvas(40, 40);
    Draw(&canvas);
  }
  // Each round sets the text anew, so this shows the last one: the letters went in at the start,
  // where setting the text put the caret.
  EXPECT_EQ(Text(), u"xyza\tb\rc");
}

TEST_F(TextServicesTest, NaturalSizeFitsTheContent) {
  SetText(u"");
  SIZE empty = NaturalSize(0);
  // Empty text still measures one line, which leaves room for a caret.
  EXPECT_GE(empty.cy, 16);  // one line of the default font
  SetText(u"two\rlines");
  SIZE two = NaturalSize(0);
  // A width of 0 does not wrap, so two paragraphs are exactly two lines high.
  EXPECT_EQ(two.cy, 2 * empty.cy);
  SetText(u"a much longer line of text");
  EXPECT_GT(NaturalSize(0).cx, two.cx);
  // At 50 pixels the single paragraph wraps into more than two lines.
  EXPECT_GT(NaturalSize(50).cy, two.cy);
}

}  // namespace
}  // namespace textservices_test
