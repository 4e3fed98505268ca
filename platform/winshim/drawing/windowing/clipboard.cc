// The text clipboard. One thread at a time opens it; the text is kept as the block that was set
// (CF_UNICODETEXT). The window system publishes it to other clients (X: the CLIPBOARD selection)
// and, when another client holds the selection, GetClipboardData fetches that client's text.
#include <cstring>
#include <mutex>

#include "window_system.h"

namespace winshim {
namespace internal {
namespace {

struct Clipboard {
  DWORD open_by = 0;  // the thread that has it open, 0 when closed
  HWND owner = nullptr;
  HGLOBAL text = nullptr;  // our block, owned
  // Whether our text (or our emptied clipboard) is the current one; false before any is set and
  // once another client takes the window system's clipboard.
  bool ours_current = false;
  HGLOBAL fetched = nullptr;  // another client's text, freed on close or empty
};

std::mutex g_clipboard_mutex;
Clipboard& TheClipboard() {
  static auto* clipboard = new Clipboard();
  return *clipboard;
}

// Under g_clipboard_mutex.
bool OpenedHere() { return TheClipboard().open_by == GetCurrentThreadId(); }

void Free(HGLOBAL* block) {
  if (*block) GlobalFree(*block);
  *block = nullptr;
}

// The text up to the first NUL within the block.
std::u16string TextOf(HGLOBAL block) {
  std::size_t units = GlobalSize(block) / sizeof(char16_t);
  const auto* data = static_cast<const char16_t*>(GlobalLock(block));
  if (!data) return std::u16string();
  std::size_t length = 0;
  while (length < units && data[length] != 0) ++length;
  std::u16string text(data, length);
  GlobalUnlock(block);
  return text;
}

bool HasTerminator(HGLOBAL block) {
  std::size_t units = GlobalSize(block) / sizeof(char16_t);
  const auto* data = static_cast<const char16_t*>(GlobalLock(block));
  bool found = false;
  for (std::size_t i = 0; data && i < units && !found; ++i) found = data[i] == 0;
  GlobalUnlock(block);
  return found;
}

HGLOBAL BlockOf(const std::u16string& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  auto* data = static_cast<char16_t*>(GlobalLock(block));
  std::memcpy(data, text.data(), text.size() * sizeof(char16_t));
  GlobalUnlock(block);
  return block;
}

}  // namespace

bool OwnClipboardText(std::u16string* text) {
  std::lock_guard<std::mutex> lock(g_clipboard_mutex);
  Clipboard& clipboard = TheClipboard();
  if (!clipboard.text || !clipboard.ours_current) return false;
  *text = TextOf(clipboard.text);
  return true;
}

void ClipboardTakenByOtherClient() {
  std::lock_guard<std::mutex> lock(g_clipboard_mutex);
  TheClipboard().ours_current = false;
}

}  // namespace internal
}  // namespace winshim

using winshim::internal::g_clipboard_mutex;
using winshim::internal::OpenedHere;
using winshim::internal::TheClipboard;

BOOL OpenClipboard(HWND owner) {
  std::lock_guard<std::mutex> lock(g_clipboard_mutex);
  auto& clipboard = TheClipboard();
  if (clipboard.open_by != 0 && clipboard.open_by != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  clipboard.open_by = GetCurrentThreadId();
  clipboard.owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard<std::mutex> lock(g_clipboard_mutex);
  if (!OpenedHere()) return FALSE;
  auto& clipboard = TheClipboard();
  clipboard.open_by = 0;
  clipboard.owner = nullptr;
  winshim::internal::Free(&clipboard.fetched);
  return TRUE;
}

BOOL EmptyClipboard() {
  std::lock_guard<std::mutex> lock(g_clipboard_mutex);
  if (!OpenedHere()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto& clipboard = TheClipboard();
  winshim::internal::Free(&clipboard.text);
  winshim::internal::Free(&clipboard.fetched);
  clipboard.ours_current = true;
  return TRUE;
}
// The caller owns the (empty) clipboard now; SetClipboardData publishes it.

HANDLE SetClipboardData(UINT format, HANDLE data) {
  {
    std::lock_guard<std::mutex> lock(g_clipboard_mutex);
    if (!OpenedHere() || format != CF_UNICODETEXT || !data || GlobalSize(data) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto& clipboard = TheClipboard();
    // Readers take the text up to its NUL: a block without one is replaced by a terminated copy.
    if (!winshim::internal::HasTerminator(data)) {
      HGLOBAL terminated = winshim::internal::BlockOf(winshim::internal::TextOf(data));
      GlobalFree(data);
      data = terminated;
    }
    if (clipboard.text != data) winshim::internal::Free(&clipboard.text);
    clipboard.text = data;
    clipboard.ours_current = true;
  }
  winshim::internal::NoteWindowSystemUse();
  winshim::internal::Backend().ClaimClipboard();
  return data;
}

HANDLE GetClipboardData(UINT format) {
  {
    std::lock_guard<std::mutex> lock(g_clipboard_mutex);
    if (!OpenedHere() || format != CF_UNICODETEXT) return nullptr;
  }
  // The window system says who holds the clipboard now (a notice that another client took it may
  // still be on its way). Asked outside the lock: it may have to answer for our own text meanwhile.
  std::u16string text;
  bool foreign = winshim::internal::Backend().ReadForeignClipboard(&text);
  std::lock_guard<std::mutex> lock(g_clipboard_mutex);
  if (!OpenedHere()) return nullptr;
  auto& clipboard = TheClipboard();
  if (!foreign) return clipboard.ours_current ? clipboard.text : nullptr;
  clipboard.ours_current = false;
  winshim::internal::Free(&clipboard.fetched);
  clipboard.fetched = winshim::internal::BlockOf(text);
  return clipboard.fetched;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_UNICODETEXT) return FALSE;
  std::u16string text;
  if (winshim::internal::Backend().ReadForeignClipboard(&text)) return TRUE;
  std::lock_guard<std::mutex> lock(g_clipboard_mutex);
  auto& clipboard = TheClipboard();
  return clipboard.ours_current && clipboard.text ? TRUE : FALSE;
}
