// The bridge between a rich edit control and its windowless text services: answers what the
// text services ask of a window (drawing context, client rectangle, default formats, caret,
// timers, capture, focus) from the control and its skinned window.
#pragma once

#include <cstdint>

#include "winshim/textserv.h"

namespace ui {

class RichEdit;
class ScrollBar;

// What the control hands the host when it is created: its edit style and its text.
struct TextHostCreateRecord {
  DWORD style = 0;
  const char16_t* window_name = nullptr;
};

class CTxtWinHost : public ITextHost {
 public:
  CTxtWinHost() = default;
  CTxtWinHost(const CTxtWinHost&) = delete;
  CTxtWinHost& operator=(const CTxtWinHost&) = delete;

  bool Init(RichEdit* owner, const TextHostCreateRecord* record);
  ITextServices* GetTextServices() const { return text_services_; }
  void SetFont(HFONT font);
  void SetClientRect(const RECT& rect);
  // The client rectangle moved down by the owner's vertical text alignment.
  RECT GetAlignedClientRect();
  const RECT& GetClientRect() const { return client_rect_; }
  SIZE GetExtent() const { return extent_; }
  const CHARFORMAT2W& CharFormat() const { return char_format_; }
  const PARAFORMAT2& ParaFormat() const { return para_format_; }
  void SetCharColor(COLORREF color) { char_format_.crTextColor = color; }

  bool IsRich() const { return state_ & kRich; }
  void SetRich(bool rich) { SetBit(kRich, rich); }
  void SetTransparent(bool transparent) { SetBit(kTransparent, transparent); }
  bool IsInPlaceActive() const { return state_ & kInPlaceActive; }
  void SetInPlaceActive(bool active) { SetBit(kInPlaceActive, active); }
  bool IsCaptured() const { return state_ & kCaptured; }
  bool IsWordWrap() const { return state_ & kWordWrap; }
  DWORD GetStyle() const { return style_; }

  // IUnknown.
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // ITextHost.
  HDC TxGetDC() override;
  INT TxReleaseDC(HDC hdc) override;
  BOOL TxShowScrollBar(INT bar, BOOL show) override;
  BOOL TxEnableScrollBar(INT bar, INT arrows) override;
  BOOL TxSetScrollRange(INT bar, LONG min, INT max, BOOL redraw) override;
  BOOL TxSetScrollPos(INT bar, INT position, BOOL redraw) override;
  void TxInvalidateRect(const RECT* rect, BOOL mode) override;
  void TxViewChange(BOOL update) override;
  BOOL TxCreateCaret(HBITMAP bitmap, INT width, INT height) override;
  BOOL TxShowCaret(BOOL show) override;
  BOOL TxSetCaretPos(INT x, INT y) override;
  BOOL TxSetTimer(UINT id, UINT timeout) override;
  void TxKillTimer(UINT id) override;
  void TxScrollWindowEx(INT dx, INT dy, const RECT* scroll, const RECT* clip, HRGN update_region,
                        RECT* update, UINT flags) override;
  void TxSetCapture(BOOL capture) override;
  void TxSetFocus() override;
  void TxSetCursor(HCURSOR cursor, BOOL text) override;
  BOOL TxScreenToClient(POINT* point) override;
  BOOL TxClientToScreen(POINT* point) override;
  HRESULT TxActivate(LONG* old_state) override;
  HRESULT TxDeactivate(LONG new_state) override;
  HRESULT TxGetClientRect(RECT* client) override;
  HRESULT TxGetViewInset(RECT* inset) override;
  HRESULT TxGetCharFormat(const CHARFORMAT2W** format) override;
  HRESULT TxGetParaFormat(const PARAFORMAT2** format) override;
  COLORREF TxGetSysColor(int index) override;
  HRESULT TxGetBackStyle(TXTBACKSTYLE* style) override;
  HRESULT TxGetMaxLength(DWORD* length) override;
  HRESULT TxGetScrollBars(DWORD* scroll_bars) override;
  HRESULT TxGetPasswordChar(WCHAR* character) override;
  HRESULT TxGetAcceleratorPos(LONG* position) override;
  HRESULT TxGetExtent(SIZE* extent) override;
  HRESULT OnTxCharFormatChange(const CHARFORMAT2W* format) override;
  HRESULT OnTxParaFormatChange(const PARAFORMAT2* format) override;
  HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override;
  HRESULT TxNotify(DWORD code, void* data) override;
  HIMC TxImmGetContext() override;
  void TxImmReleaseContext(HIMC context) override;
  HRESULT TxGetSelectionBarWidth(LONG* width) override;

  // Twips of a font height in pixels (negative: character height) at `dpi` dots per inch.
  static LONG TwipsOfFontHeight(LONG font_height, int dpi);
  // HIMETRIC of `pixels` at `dpi` dots per inch.
  static LONG HimetricOfPixels(LONG pixels, int dpi);

 protected:
  ~CTxtWinHost() override;

 private:
  static constexpr uint32_t kWordWrap = 0x2;
  static constexpr uint32_t kRich = 0x8;
  static constexpr uint32_t kInPlaceActive = 0x20;
  static constexpr uint32_t kTransparent = 0x40;
  static constexpr uint32_t kTimer = 0x80;
  static constexpr uint32_t kCaptured = 0x100;

  void SetBit(uint32_t bit, bool on) { state_ = on ? (state_ | bit) : (state_ & ~bit); }
  // The owner's scroll bar of SB_VERT or SB_HORZ; null for another bar or a missing one.
  ScrollBar* BarOf(INT bar) const;
  void PlaceOwnerAgain();
  void FillCharFormatFromFont(HFONT font);
  int DevicePixelsPerInch(int index);
  HWND WindowHandle() const;

  ULONG references_ = 0;
  RichEdit* owner_ = nullptr;
  ITextServices* text_services_ = nullptr;
  DWORD style_ = 0x4;
  uint32_t state_ = 0;
  LONG selection_bar_width_ = 0;
  LONG max_length_ = 32767;
  RECT client_rect_{0, 0, 0, 0};
  SIZE extent_{0, 0};
  CHARFORMAT2W char_format_{};
  PARAFORMAT2 para_format_{};
  LONG accelerator_pos_ = -1;
  WCHAR password_char_ = 0;
};

// A Windows colour value (red in the low byte) of an ARGB colour.
inline COLORREF ColorRefOfArgb(uint32_t argb) {
  return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

}  // namespace ui
