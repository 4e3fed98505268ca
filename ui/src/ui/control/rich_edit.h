// The skinned text edit: a windowless control whose layout, editing, selection, scrolling and
// caret placement come from the rich edit text services, reached through its text host. It sees
// the window's raw messages first (as a message filter) and hands keyboard and mouse input on.
// Its scroll bars are the scrollable box's, lent to the text services: they report their range
// and position through the host, and a move of a bar scrolls the text services' view.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "setup_base/callback/support_weak_callback.h"
#include "ui/core/ui_message_filter.h"
#include "ui/render/image.h"
#include "ui/scroll/scrollable_box.h"
#include "winshim/unknwn.h"

namespace ui {

class CTxtWinHost;

class RichEdit : public ScrollableBox, public IUIMessageFilter {
 public:
  RichEdit();
  ~RichEdit() override;

  // Control.
  void DoInit() override;
  SIZE EstimateSize(SIZE available) override;
  void SetPos(RECT rect) override;
  void SetEnabled(bool enabled) override;
  void HandleEvent(EventArgs* args) override;
  void SetAttribute(const std::u16string& name, const std::u16string& value) override;
  void Paint(HDC dc, const RECT& dirty) override;
  void PaintStateImage(HDC dc) override;

  virtual void SetTextColor(const std::u16string& name);
  virtual std::string GetUTF8Text();
  virtual void SetUTF8Text(const std::string& text);
  virtual HRESULT TxSendMessage(UINT message, WPARAM w_param, LPARAM l_param, LRESULT* result);
  virtual void OnTextChange();
  virtual void OnTxNotify(DWORD code, void* data);

  // ScrollableBox: the position goes to the text services; scrolling by page, to the top and
  // sideways is theirs, line scrolling and the jump to the end stay the box's (eased).
  void SetScrollPosition(int32_t x, int32_t y) override;
  void ScrollPageUp() override;
  void ScrollPageDown() override;
  void ScrollToTop() override;
  void ScrollLineLeft() override;
  void ScrollLineRight() override;
  void ScrollPageLeft() override;
  void ScrollPageRight() override;
  void ScrollToLeft() override;
  void ScrollToRight() override;

  // IUIMessageFilter.
  LRESULT MessageHandler(UINT message, WPARAM w_param, LPARAM l_param, bool* handled) override;

  std::u16string GetText();
  void SetText(const std::u16string& text);
  std::u16string GetSelText();
  void ShowCaret(bool show);

  // What the text host reads and reports.
  bool IsRich() const { return rich_; }
  bool IsReadOnly() const { return read_only_; }
  bool IsPassword() const { return password_; }
  int32_t GetMaxLength() const { return max_length_; }
  void SetMaxLength(int32_t length) { max_length_ = length; }
  DWORD GetEditStyle() const { return edit_style_; }
  int32_t GetTextVerticalAlign() const { return text_vertical_align_; }
  const std::u16string& GetCurrentTextColor() const { return current_text_color_; }
  const std::u16string& GetPromptText() const { return prompt_text_; }
  int32_t GetFontId() const { return font_; }
  HFONT GetFontHandle() const;
  void SetCaretSize(int32_t width, int32_t height);
  void SetCaretPos(int32_t x, int32_t y);
  bool IsCaretShown() const { return caret_shown_; }
  void SetTimer(UINT id, UINT elapse);
  void KillTimer(UINT id);
  CTxtWinHost* GetTextHost() const { return host_; }
  bool IsHostCreated() const { return host_created_; }
  // The rectangle the text is laid out in: the position less the padding and the shown bars.
  RECT GetTextRect() const { return text_rect_; }
  // The text services asked for a vertical bar the text turned out not to need.
  bool IsVerticalBarLatched() const { return vertical_bar_latch_; }

 private:
  static bool IsMouseMessage(UINT message) { return message >= 0x200 && message <= 0x20D; }
  static bool IsKeyboardMessage(UINT message) { return message >= 0x100 && message <= 0x109; }

  void ActivateInPlace();
  void RaiseReturnOrTab(int32_t type);
  bool AcceptsCharacter(char16_t character);
  bool PointHitsText(POINT point);
  LRESULT PassOn(UINT message, WPARAM w_param, LPARAM l_param, bool handled, bool* out_handled);
  void OnImeStartComposition();
  void DrawCaret(HDC dc);
  // The natural height of the text laid out `width` pixels wide.
  LONG NaturalHeight(LONG width);
  // Settles the vertical bar after the text rectangle changed (see SetPos).
  void SettleVerticalBar(bool had_range);
  void PlaceScrollBars();
  void PaintChildren(HDC dc, const RECT& dirty);
  void SetStyleBit(DWORD bit, bool on) {
    edit_style_ = on ? edit_style_ | bit : edit_style_ & ~bit;
  }

  CTxtWinHost* host_ = nullptr;
  bool vertical_bar_latch_ = false;
  bool want_tab_ = true;
  bool want_return_msg_ = false;
  bool return_needs_ctrl_ = false;
  bool rich_ = false;
  bool read_only_ = false;
  bool password_ = false;
  bool digits_only_ = false;
  std::u16string current_text_color_;
  std::u16string normal_text_color_;
  std::u16string disabled_text_color_;
  std::u16string prompt_color_;
  int32_t font_ = -1;
  int32_t max_length_ = 32767;
  DWORD edit_style_ = 0x4;
  int32_t text_vertical_align_ = 0;
  bool host_created_ = false;
  std::u16string text_;
  std::u16string prompt_text_;
  bool caret_shown_ = false;
  bool composing_ = false;
  int32_t caret_x_ = 0;
  int32_t caret_y_ = 0;
  int32_t caret_width_ = 0;
  int32_t caret_height_ = 0;
  obase::WeakCallbackFlag caret_blink_flag_;
  std::map<UINT, obase::WeakCallbackFlag> timers_;
  Image focused_image_;
  RECT text_rect_{0, 0, 0, 0};
};

// The record an activated link is announced with: WM_NOTIFY readers take every lParam for an
// NMHDR, so the link's text follows one.
struct RichEditLinkNotify {
  NMHDR hdr;
  const char16_t* text;
};

}  // namespace ui
