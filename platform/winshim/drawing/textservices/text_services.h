// The stand-in's windowless rich edit engine: a document laid out with pango, edited by the
// host's keyboard and mouse messages, drawn into the host's DC and scrolled within the host's
// client rectangle, with the caret, scroll bars, timers and notifications reported to the host.
// UI thread only; the host calls in and the engine calls back synchronously.
#pragma once

#include <string>
#include <string_view>

#include "textservices/text_document.h"
#include "textservices/text_layout.h"
#include "winshim/textserv.h"

namespace winshim {
namespace textservices {

class TextServices final : public ITextServices {
 public:
  explicit TextServices(ITextHost* host);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT TxSendMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  HRESULT TxDraw(DWORD draw_aspect, LONG index, void* aspect_info, void* target_device,
                 HDC hdc_draw, HDC hdc_target, const RECT* bounds, const RECT* wbounds,
                 RECT* update, BOOL (*continue_drawing)(DWORD), DWORD continue_param,
                 LONG view_id) override;
  HRESULT OnTxSetCursor(DWORD draw_aspect, LONG index, void* aspect_info, void* target_device,
                        HDC hdc_draw, HDC hdc_target, const RECT* client, INT x, INT y) override;
  HRESULT OnTxInPlaceActivate(const RECT* client) override;
  HRESULT OnTxInPlaceDeactivate() override;
  HRESULT TxSetText(LPCWSTR text) override;
  HRESULT TxGetNaturalSize(DWORD draw_aspect, HDC hdc_draw, HDC hdc_target, void* target_device,
                           DWORD mode, const SIZE* extent, LONG* width, LONG* height) override;
  HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) override;

 private:
  enum class Origin { kProgram, kUser };
  struct BarReport {
    int content = -1;
    int view = -1;
    int position = -1;
    int fits = -1;  // -1 unknown, else 0 or 1
  };

  ~TextServices() override;

  // Host properties and layout.
  void ReadHostProperties();
  LayoutSettings CurrentSettings() const;
  void EnsureLayout();
  bool Has(DWORD bit) const { return (property_bits_ & bit) != 0; }
  int ViewWidth() const;
  int ViewHeight() const;

  // Text and selection.
  int SelectionStart() const { return std::min(anchor_, active_); }
  int SelectionEnd() const { return std::max(anchor_, active_); }
  // Replaces [start, end) and puts the caret after the new text; false when refused.
  bool Replace(int start, int end, std::u16string_view text, Origin origin);
  void ReplaceStyled(int start, int end, const StyledText& text);
  void SetSelection(int anchor, int active, Origin origin);
  void AfterTextChange(Origin origin);
  std::u16string SingleLine(std::u16string_view text) const;

  // Messages.
  HRESULT OnGetText(const GETTEXTEX* request, LPARAM buffer, LRESULT* result);
  HRESULT OnGetTextLength(const GETTEXTLENGTHEX* request, LRESULT* result);
  HRESULT OnStreamIn(WPARAM format, EDITSTREAM* stream, LRESULT* result);
  HRESULT OnChar(char16_t unit);
  HRESULT OnKeyDown(int key);
  HRESULT OnMouse(UINT message, WPARAM wparam, LPARAM lparam);
  HRESULT OnScroll(int bar, int code, int thumb);
  HRESULT OnTimer(UINT_PTR id);
  void MoveCaret(int pos, bool extend);
  int PreviousPosition(int pos) const;
  int NextPosition(int pos) const;
  int WordStart(int pos) const;
  int WordEnd(int pos) const;
  void Copy();
  void Paste();

  // View.
  int HitTest(POINT window_point);
  void ScrollTo(int x, int y);
  void ScrollCaretIntoView();
  void ReportScrollBars();
  void ReportBar(int bar, int content, int view, int position, BarReport* reported);
  void UpdateCaret();
  void Invalidate();
  void Notify(DWORD code, void* data);

  ITextHost* host_;  // owns this engine
  ULONG references_ = 1;
  TextDocument document_;
  TextLayout layout_;
  int anchor_ = 0;
  int active_ = 0;
  int goal_x_ = -1;  // where up and down keep the caret; -1: from the caret
  int scroll_x_ = 0;
  int scroll_y_ = 0;
  RECT client_{};
  DWORD property_bits_ = 0;
  DWORD scroll_bars_ = 0;
  DWORD max_length_ = 0x7FFFFFFF;
  DWORD event_mask_ = ENM_NONE;
  WCHAR password_char_ = 0;
  TXTBACKSTYLE back_style_ = TXTBACK_OPAQUE;
  BaseFormat base_;
  Alignment base_alignment_ = Alignment::kLeft;
  int tab_pixels_ = 48;
  bool in_place_active_ = false;
  bool focused_ = false;
  bool dragging_ = false;
  bool drag_timer_ = false;
  POINT drag_point_{};
  int caret_height_ = -1;
  bool reporting_ = false;
  bool report_again_ = false;
  BarReport reported_[2];
};

}  // namespace textservices
}  // namespace winshim
