// A text host for tests of the text services engine: properties set by the test, every call of
// the engine back into the host recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/fixed_field.h"
#include "winshim/textserv.h"

namespace textservices_test {

// The public fields form two groups: settings that a test writes and the engine fetches through
// the TxGet methods, and records that the engine's calls fill in for the test to check. No window
// stands behind the host, so calls that would act on one just record or report success. The test
// owns the object; reference counts are not kept.
class FakeTextHost : public ITextHost {
 public:
  FakeTextHost() {
    char_format.cbSize = sizeof(CHARFORMAT2W);
    // The mask names the fields that hold a value, so a test that sets another property has to add
    // its bit as well.
    char_format.dwMask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
    char_format.yHeight = 240;  // 16 pixels at 96 dpi
    char_format.crTextColor = 0x00000000;
    common::CopyToFixedField(u"DejaVu Sans", char_format.szFaceName);
    para_format.cbSize = sizeof(PARAFORMAT2);
    para_format.dwMask = PFM_ALL;
    para_format.wAlignment = PFA_LEFT;
    para_format.cTabCount = 1;
    // In twips, 1/1440 inch: 720 is half an inch, or 48 pixels at 96 dpi.
    para_format.rgxTabs[0] = 720;
  }

  // Makes the engine; the host keeps the only reference.
  ITextServices* CreateServices() {
    // QueryInterface takes the reference that services_ keeps, and the one from creation is then
    // released. If the interface is refused, `services` stays null and so does the result. Meant
    // for one call per host, as services_ holds a single engine.
    IUnknown* unknown = nullptr;
    if (CreateTextServices(nullptr, this, &unknown) != S_OK) return nullptr;
    void* services = nullptr;
    unknown->QueryInterface(IID_ITextServices, &services);
    unknown->Release();
    services_ = static_cast<ITextServices*>(services);
    return services_;
  }
  ~FakeTextHost() override {
    // Runs while the fields are still alive, so the engine can call back into the host as it goes
    // away.
    if (services_ != nullptr) services_->Release();
  }

  // Settings the engine reads.
  RECT client{10, 20, 210, 120};
  DWORD property_bits = TXTBIT_MULTILINE | TXTBIT_WORDWRAP | TXTBIT_HIDESELECTION;
  DWORD scroll_bars = 0;
  DWORD max_length = 32767;
  WCHAR password_char = 0;
  TXTBACKSTYLE back_style = TXTBACK_TRANSPARENT;
  CHARFORMAT2W char_format{};
  PARAFORMAT2 para_format{};

  // What the engine did.
  struct Caret {
    int width = 0, height = 0, x = 0, y = 0;
    bool shown = false;
    // Goes up with each TxCreateCaret, so a test can tell a new caret from one that was merely
    // moved.
    int creations = 0;
  } caret;
  // Indexed by SB_HORZ (0) and SB_VERT (1). The -1 start values mean that the engine has not set
  // the field yet, which 0 or FALSE could not show.
  struct Bar {
    int max = -1;
    int position = 0;
    int enabled_arrows = -1;
    int shown = -1;
    int range_calls = 0;
  } bars[2];
  std::vector<DWORD> notifications;
  std::vector<RECT> resize_requests;
  // Timers now running, id to timeout: setting an id again replaces its timeout, and killing it
  // removes the entry.
  std::map<UINT, UINT> timers;
  bool captured = false;
  int focus_requests = 0;
  int invalidations = 0;
  HCURSOR cursor = nullptr;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_ITextHost) {
      *object = static_cast<ITextHost*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // A constant count: the engine can add and release as it likes without ever deleting the host.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HDC TxGetDC() override { return nullptr; }
  INT TxReleaseDC(HDC) override { return 1; }
  BOOL TxShowScrollBar(INT bar, BOOL show) override {
    for (int b : Bars(bar)) bars[b].shown = show;
    return TRUE;
  }
  BOOL TxEnableScrollBar(INT bar, INT arrows) override {
    for (int b : Bars(bar)) bars[b].enabled_arrows = arrows;
    return TRUE;
  }
  BOOL TxSetScrollRange(INT bar, LONG, INT max, BOOL) override {
    // SB_BOTH counts as one range call on each of the two bars.
    for (int b : Bars(bar)) {
      bars[b].max = max;
      ++bars[b].range_calls;
    }
    return TRUE;
  }
  BOOL TxSetScrollPos(INT bar, INT position, BOOL) override {
    for (int b : Bars(bar)) bars[b].position = position;
    return TRUE;
  }
  void TxInvalidateRect(const RECT*, BOOL) override { ++invalidations; }
  void TxViewChange(BOOL) override {}
  BOOL TxCreateCaret(HBITMAP, INT width, INT height) override {
    caret.width = width;
    caret.height = height;
    ++caret.creations;
    return TRUE;
  }
  BOOL TxShowCaret(BOOL show) override {
    caret.shown = show != FALSE;
    return TRUE;
  }
  BOOL TxSetCaretPos(INT x, INT y) override {
    caret.x = x;
    caret.y = y;
    return TRUE;
  }
  BOOL TxSetTimer(UINT id, UINT timeout) override {
    timers[id] = timeout;
    return TRUE;
  }
  void TxKillTimer(UINT id) override { timers.erase(id); }
  void TxScrollWindowEx(INT, INT, const RECT*, const RECT*, HRGN, RECT*, UINT) override {}
  void TxSetCapture(BOOL capture) override { captured = capture != FALSE; }
  void TxSetFocus() override { ++focus_requests; }
  void TxSetCursor(HCURSOR set, BOOL) override { cursor = set; }
  // Leaves the point as it is, so screen and client coordinates are the same for this host.
  BOOL TxScreenToClient(POINT*) override { return TRUE; }
  BOOL TxClientToScreen(POINT*) override { return TRUE; }
  HRESULT TxActivate(LONG*) override { return S_OK; }
  HRESULT TxDeactivate(LONG) override { return S_OK; }
  HRESULT TxGetClientRect(RECT* rect) override {
    *rect = client;
    return S_OK;
  }
  HRESULT TxGetViewInset(RECT* inset) override {
    *inset = RECT{0, 0, 0, 0};
    return S_OK;
  }
  HRESULT TxGetCharFormat(const CHARFORMAT2W** format) override {
    *format = &char_format;
    return S_OK;
  }
  HRESULT TxGetParaFormat(const PARAFORMAT2** format) override {
    *format = &para_format;
    return S_OK;
  }
  // Colours are 0x00BBGGRR, which is why 0x00FF0000 is blue. Every index not listed is black,
  // selected text included.
  COLORREF TxGetSysColor(int index) override {
    switch (index) {
      case 5:
        return 0x00FFFFFF;  // window: white
      case 13:
        return 0x00FF0000;  // highlight: blue
      default:
        return 0x00000000;
    }
  }
  HRESULT TxGetBackStyle(TXTBACKSTYLE* style) override {
    *style = back_style;
    return S_OK;
  }
  HRESULT TxGetMaxLength(DWORD* length) override {
    *length = max_length;
    return S_OK;
  }
  HRESULT TxGetScrollBars(DWORD* bits) override {
    *bits = scroll_bars;
    return S_OK;
  }
  HRESULT TxGetPasswordChar(WCHAR* character) override {
    *character = password_char;
    return S_OK;
  }
  // -1 says that there is no accelerator character to underline.
  HRESULT TxGetAcceleratorPos(LONG* position) override {
    *position = -1;
    return S_OK;
  }
  HRESULT TxGetExtent(SIZE* extent) override {
    *extent = SIZE{0, 0};
    return S_OK;
  }
  HRESULT OnTxCharFormatChange(const CHARFORMAT2W*) override { return S_OK; }
  HRESULT OnTxParaFormatChange(const PARAFORMAT2*) override { return S_OK; }
  // Only the bits asked for are returned, so a set bit outside the mask does not show.
  HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override {
    *bits = property_bits & mask;
    return S_OK;
  }
  HRESULT TxNotify(DWORD code, void* data) override {
    notifications.push_back(code);
    // The data is a REQRESIZE for this code alone. Its rectangle is copied, since the structure
    // belongs to the engine; for other codes just the number is kept.
    if (code == EN_REQUESTRESIZE && data != nullptr)
      resize_requests.push_back(static_cast<REQRESIZE*>(data)->rc);
    return S_OK;
  }
  HIMC TxImmGetContext() override { return nullptr; }
  void TxImmReleaseContext(HIMC) override {}
  HRESULT TxGetSelectionBarWidth(LONG* width) override {
    *width = 0;
    return S_OK;
  }

 private:
  // Turns a bar argument into indexes of `bars`. Anything but SB_BOTH passes straight through, so
  // it must be SB_HORZ or SB_VERT to stay inside the array.
  static std::vector<int> Bars(INT bar) {
    if (bar == SB_BOTH) return {SB_HORZ, SB_VERT};
    return {bar};
  }

  // The one reference this host owns, null until CreateServices succeeds.
  ITextServices* services_ = nullptr;
};

}  // namespace textservices_test
