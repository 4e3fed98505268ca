// The windowless rich edit text services: a text engine (ITextServices, made by
// CreateTextServices) that lays out, draws and edits text for a host (ITextHost) which gives it a
// drawing context, a client rectangle, default formats, scroll bars, a caret, timers and
// notifications instead of a window. The engine here is the stand-in's own, on pango; the slots
// are those the installer's edit control and its host use.
#pragma once

#include "winshim/imm.h"
#include "winshim/richedit.h"
#include "winshim/unknwn.h"
#include "winshim/windows.h"

// {C5BDD8D0-D26E-11CE-A89E-00AA006CADC5}
constexpr IID IID_ITextHost = {
    0xC5BDD8D0, 0xD26E, 0x11CE, {0xA8, 0x9E, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};
// {8D33F740-CF58-11CE-A89D-00AA006CADC5}
constexpr IID IID_ITextServices = {
    0x8D33F740, 0xCF58, 0x11CE, {0xA8, 0x9D, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};

constexpr DWORD DVASPECT_CONTENT = 1;

// Fit-to-content mode of TxGetNaturalSize.
constexpr DWORD TXTNS_FITTOCONTENT = 1;

enum TXTBACKSTYLE { TXTBACK_TRANSPARENT = 0, TXTBACK_OPAQUE = 1 };

// Property bits the host reports (TxGetPropertyBits) and change bits it sends
// (OnTxPropertyBitsChange).
constexpr DWORD TXTBIT_RICHTEXT = 0x00000001;
constexpr DWORD TXTBIT_MULTILINE = 0x00000002;
constexpr DWORD TXTBIT_READONLY = 0x00000004;
constexpr DWORD TXTBIT_SHOWACCELERATOR = 0x00000008;
constexpr DWORD TXTBIT_USEPASSWORD = 0x00000010;
constexpr DWORD TXTBIT_HIDESELECTION = 0x00000020;
constexpr DWORD TXTBIT_WORDWRAP = 0x00000400;
constexpr DWORD TXTBIT_VIEWINSETCHANGE = 0x00002000;
constexpr DWORD TXTBIT_BACKSTYLECHANGE = 0x00004000;
constexpr DWORD TXTBIT_MAXLENGTHCHANGE = 0x00008000;
constexpr DWORD TXTBIT_SCROLLBARCHANGE = 0x00010000;
constexpr DWORD TXTBIT_CHARFORMATCHANGE = 0x00020000;
constexpr DWORD TXTBIT_PARAFORMATCHANGE = 0x00040000;
constexpr DWORD TXTBIT_EXTENTCHANGE = 0x00080000;
constexpr DWORD TXTBIT_CLIENTRECTCHANGE = 0x00100000;

// What the engine asks of its host. Coordinates are the host window's client pixels.
class ITextHost : public IUnknown {
 public:
  virtual HDC TxGetDC() = 0;
  virtual INT TxReleaseDC(HDC hdc) = 0;
  virtual BOOL TxShowScrollBar(INT bar, BOOL show) = 0;
  virtual BOOL TxEnableScrollBar(INT bar, INT arrows) = 0;
  // `max` is the content's extent along the bar, in pixels.
  virtual BOOL TxSetScrollRange(INT bar, LONG min, INT max, BOOL redraw) = 0;
  virtual BOOL TxSetScrollPos(INT bar, INT position, BOOL redraw) = 0;
  virtual void TxInvalidateRect(const RECT* rect, BOOL mode) = 0;
  virtual void TxViewChange(BOOL update) = 0;
  virtual BOOL TxCreateCaret(HBITMAP bitmap, INT width, INT height) = 0;
  virtual BOOL TxShowCaret(BOOL show) = 0;
  virtual BOOL TxSetCaretPos(INT x, INT y) = 0;
  virtual BOOL TxSetTimer(UINT id, UINT timeout) = 0;
  virtual void TxKillTimer(UINT id) = 0;
  virtual void TxScrollWindowEx(INT dx, INT dy, const RECT* scroll, const RECT* clip,
                                HRGN update_region, RECT* update, UINT flags) = 0;
  virtual void TxSetCapture(BOOL capture) = 0;
  virtual void TxSetFocus() = 0;
  virtual void TxSetCursor(HCURSOR cursor, BOOL text) = 0;
  virtual BOOL TxScreenToClient(POINT* point) = 0;
  virtual BOOL TxClientToScreen(POINT* point) = 0;
  virtual HRESULT TxActivate(LONG* old_state) = 0;
  virtual HRESULT TxDeactivate(LONG new_state) = 0;
  virtual HRESULT TxGetClientRect(RECT* client) = 0;
  virtual HRESULT TxGetViewInset(RECT* inset) = 0;
  virtual HRESULT TxGetCharFormat(const CHARFORMAT2W** format) = 0;
  virtual HRESULT TxGetParaFormat(const PARAFORMAT2** format) = 0;
  virtual COLORREF TxGetSysColor(int index) = 0;
  virtual HRESULT TxGetBackStyle(TXTBACKSTYLE* style) = 0;
  virtual HRESULT TxGetMaxLength(DWORD* length) = 0;
  virtual HRESULT TxGetScrollBars(DWORD* scroll_bars) = 0;
  virtual HRESULT TxGetPasswordChar(WCHAR* character) = 0;
  virtual HRESULT TxGetAcceleratorPos(LONG* position) = 0;
  virtual HRESULT TxGetExtent(SIZE* extent) = 0;
  virtual HRESULT OnTxCharFormatChange(const CHARFORMAT2W* format) = 0;
  virtual HRESULT OnTxParaFormatChange(const PARAFORMAT2* format) = 0;
  virtual HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) = 0;
  virtual HRESULT TxNotify(DWORD code, void* data) = 0;
  virtual HIMC TxImmGetContext() = 0;
  virtual void TxImmReleaseContext(HIMC context) = 0;
  virtual HRESULT TxGetSelectionBarWidth(LONG* width) = 0;
};

// The engine. TxSendMessage answers S_OK for a message it acted on and S_FALSE for one it left
// alone, with the message's own result in `*result`.
class ITextServices : public IUnknown {
 public:
  virtual HRESULT TxSendMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) = 0;
  // Draws the text laid out in `bounds` (the client rectangle when null), only within `update`
  // when given.
  virtual HRESULT TxDraw(DWORD draw_aspect, LONG index, void* aspect_info, void* target_device,
                         HDC hdc_draw, HDC hdc_target, const RECT* bounds, const RECT* wbounds,
                         RECT* update, BOOL (*continue_drawing)(DWORD), DWORD continue_param,
                         LONG view_id) = 0;
  virtual HRESULT OnTxSetCursor(DWORD draw_aspect, LONG index, void* aspect_info,
                                void* target_device, HDC hdc_draw, HDC hdc_target,
                                const RECT* client, INT x, INT y) = 0;
  virtual HRESULT OnTxInPlaceActivate(const RECT* client) = 0;
  virtual HRESULT OnTxInPlaceDeactivate() = 0;
  virtual HRESULT TxSetText(LPCWSTR text) = 0;
  // In: the width to lay out at (0: no wrapping) and a height; out: the content's size.
  virtual HRESULT TxGetNaturalSize(DWORD draw_aspect, HDC hdc_draw, HDC hdc_target,
                                   void* target_device, DWORD mode, const SIZE* extent, LONG* width,
                                   LONG* height) = 0;
  virtual HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) = 0;
};

// Makes an engine serving `host`, which must outlive it (the host owns the engine, so the engine
// holds no reference to it); `*unknown` gets the engine's IUnknown.
// `outer` must be null (no aggregation).
HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** unknown);
