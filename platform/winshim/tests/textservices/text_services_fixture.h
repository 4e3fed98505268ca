// The engine with a fake host, and pixel helpers for what it draws.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "testing/dib_canvas.h"
#include "textservices/fake_text_host.h"
#include "winshim/test.h"
#include "winshim/textserv.h"

namespace textservices_test {

// Holds one engine and the fake host it reports to. A test changes a field of host_ and then
// announces it through OnTxPropertyBitsChange, sends messages through the helpers below, and
// checks what the host recorded or what was drawn.
class TextServicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { winshim::test::UseBackend("headless"); }

  // If an assertion in Create fails, GoogleTest skips the test body, so tests use services_
  // without checking it.
  void SetUp() override { Create(); }

  void Create() {
    services_ = host_.CreateServices();
    ASSERT_NE(services_, nullptr);
    services_->OnTxInPlaceActivate(nullptr);
  }

  // The message's own result is returned and the HRESULT goes to `hr` when one is given. The
  // result starts at 0, so a message that stores nothing reads as 0.
  LRESULT Send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0, HRESULT* hr = nullptr) {
    LRESULT result = 0;
    HRESULT answer = services_->TxSendMessage(message, wparam, lparam, &result);
    if (hr != nullptr) *hr = answer;
    return result;
  }

  std::u16string Text(DWORD flags = GT_DEFAULT) {
    GETTEXTLENGTHEX length{GTL_DEFAULT, CP_UNICODE};
    LRESULT n = Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length));
    // GT_USECRLF can turn each \r into two units, so there is room for twice the length plus a
    // NUL. "one\rtwo\rthree" has 13 units, gets 27, and needs 15 with CRLF.
    std::u16string buffer(n * 2 + 1, u'\0');
    // The buffer size is given in bytes, hence the factor of 2.
    GETTEXTEX get{static_cast<DWORD>(buffer.size() * 2), flags, CP_UNICODE, nullptr, nullptr};
    LRESULT copied =
        Send(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(copied);
    return buffer;
  }

  void SetText(const std::u16string& text) { services_->TxSetText(text.c_str()); }

  CHARRANGE Selection() {
    // No real selection starts at -5, so a message that writes nothing cannot pass for a selection
    // at 0.
    CHARRANGE range{-5, -5};
    Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range;
  }

  // The values are passed on unordered: `min` is the anchor and `max` the active end, and (0, -1)
  // selects everything.
  void Select(LONG min, LONG max) {
    CHARRANGE range{min, max};
    Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  }

  std::u16string SelectedText() {
    CHARRANGE range = Selection();
    // EM_GETSELTEXT carries no buffer size, so the buffer is sized from the selection first, with
    // one unit more for the NUL.
    std::u16string buffer(range.cpMax - range.cpMin + 1, u'\0');
    LRESULT n = Send(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(n);
    return buffer;
  }

  // Sends one WM_CHAR per UTF-16 unit, so a surrogate pair arrives as two messages.
  void Type(const std::u16string& text) {
    for (char16_t unit : text) Send(WM_CHAR, unit);
  }

  // Sends only WM_KEYDOWN. No WM_CHAR follows from it, which is why tests send backspace as a
  // character.
  void Key(int key) { Send(WM_KEYDOWN, key); }

  // A key pressed while a modifier is held down.
  void KeyWith(int modifier, int key) {
    winshim::test::KeyDown(modifier);
    Key(key);
    winshim::test::KeyUp(modifier);
  }

  void Focus() { Send(WM_SETFOCUS); }

  SIZE NaturalSize(LONG width) {
    // `w` goes in as the width to fit and comes back as the width needed; `h` is only an output.
    LONG w = width, h = 0;
    SIZE extent{-1, -1};
    services_->TxGetNaturalSize(DVASPECT_CONTENT, nullptr, nullptr, nullptr, TXTNS_FITTOCONTENT,
                                &extent, &w, &h);
    return SIZE{w, h};
  }

  void Draw(ov_testing::DibCanvas* canvas, const RECT* update = nullptr) {
    ASSERT_EQ(services_->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, canvas->dc(), nullptr,
                                &host_.client, nullptr, const_cast<RECT*>(update), nullptr, 0, 0),
              S_OK);
  }

  // Streams `bytes` in through the callback, as many as it is asked for each time; the call
  // numbered `fail_at` (from 1) returns `failure` instead.
  struct StreamResult {
    LONG read = 0;
    DWORD error = 0;
    std::vector<std::pair<LONG, LONG>> calls;  // (asked, given)
  };
  // The callback has to be a plain function pointer and cannot capture, so its state travels
  // through the cookie as a pointer to the local Source. That works because the message is
  // finished before this function returns.
  StreamResult Stream(const std::string& bytes, WPARAM format, int fail_at = 0, DWORD failure = 0) {
    struct Source {
      const std::string* bytes;
      size_t pos;
      int fail_at;
      DWORD failure;
      StreamResult* result;
    };
    StreamResult result;
    Source source{&bytes, 0, fail_at, failure, &result};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0,
                      [](DWORD_PTR cookie, BYTE* buffer, LONG count, LONG* given) -> DWORD {
                        auto* s = reinterpret_cast<Source*>(cookie);
                        *given = 0;
                        // Recorded before the failure check, so the failing call is counted too
                        // and shows 0 bytes given. The count is at least 1 by then, so a `fail_at`
                        // of 0 never matches.
                        s->result->calls.emplace_back(count, 0);
                        if (static_cast<int>(s->result->calls.size()) == s->fail_at)
                          return s->failure;
                        // Once everything is handed out this is 0, which tells the engine that the
                        // stream has ended.
                        size_t n = std::min<size_t>(count, s->bytes->size() - s->pos);
                        std::copy(s->bytes->begin() + s->pos, s->bytes->begin() + s->pos + n,
                                  buffer);
                        s->pos += n;
                        *given = static_cast<LONG>(n);
                        s->result->calls.back().second = *given;
                        return 0;
                      }};
    result.read = static_cast<LONG>(Send(EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream)));
    result.error = stream.dwError;
    return result;
  }

  LPARAM Point(int x, int y) { return MAKELPARAM(x, y); }

  // Counts over everything the host has recorded, so later checks in a test include earlier
  // notifications.
  int CountNotifications(DWORD code) {
    return static_cast<int>(
        std::count(host_.notifications.begin(), host_.notifications.end(), code));
  }

  FakeTextHost host_;
  ITextServices* services_ = nullptr;
};

// Opaque pixels mostly of one primary colour (premultiplied 0xAARRGGBB).
inline int CountColored(const ov_testing::DibCanvas& canvas, int shift, RECT area) {
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      uint32_t pixel = canvas.Pixel(x, y);
      // `shift` selects the channel: 16 is red, 8 green and 0 blue.
      int main = (pixel >> shift) & 0xFF;
      int others = 0;
      for (int s : {0, 8, 16})
        if (s != shift) others = std::max<int>(others, (pixel >> s) & 0xFF);
      // The limit on the other channels keeps white out, and the alpha limit drops faint
      // antialiased edges. 0xFFFF0000 with shift 16 has 255 against 0 and counts.
      if ((pixel >> 24) > 200 && main > 180 && others < 80) ++count;
    }
  return count;
}

inline bool SamePixels(const ov_testing::DibCanvas& a, const ov_testing::DibCanvas& b) {
  // Only the size of `a` is used, so both canvases must have the same dimensions.
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

}  // namespace textservices_test
