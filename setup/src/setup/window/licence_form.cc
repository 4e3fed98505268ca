/*
 * Shows a licence document, the user agreement or the privacy policy, in a window of its own. A
 * process-wide kind picks both the RTF file and the skin, so it has to be set before ShowForm.
 * ShowForm loads the bytes from the skin archive or from disk into document_, and InitWindow has
 * the rich edit control pull them out through a stream callback. The button and the Escape key
 * both end in Close, which only posts a message.
 */
#include "setup/window/licence_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "setup/main/setup_log.h"
#include "setup_base/files/path_util.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "ui/box/box.h"
#include "ui/control/rich_edit.h"
#include "ui/core/control.h"
#include "ui/resources/global_registry.h"

namespace {

int32_t g_document_kind = LicenceForm::kUserAgreement;
constexpr DWORD kFormStyle = 0xCC0000;
// CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS.
constexpr UINT kFormClassStyle = 0x1 | 0x2 | CS_DBLCLKS;

// A kind other than kPrivacyPolicy falls back to the user agreement, and GetSkinFileName makes the
// same choice, so text and skin match as long as the kind does not change in between.
const char16_t* DocumentFile(int32_t kind) {
  return kind == LicenceForm::kPrivacyPolicy ? u"\\licence_privacy_policy.rtf"
                                             : u"\\licence_user_agreement.rtf";
}

// Up to `limit` bytes of the file: a short read does not end the reading, only the end of the
// file or an error does. Empty when the file cannot be opened.
std::string ReadFileHead(const std::string& path, size_t limit) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  // Sized to the full limit so read can write straight into the string; the resize at the end cuts
  // it to what arrived. A read error after some bytes keeps those bytes.
  bytes.resize(limit);
  size_t filled = 0;
  while (filled < limit) {
    const ssize_t got = read(fd, &bytes[filled], limit - filled);
    // A signal that interrupts the read is no failure, so the same position is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  close(fd);
  bytes.resize(filled);
  return bytes;
}

}  // namespace

void LicenceForm::SetDocumentKind(int32_t kind) { g_document_kind = kind; }

int32_t LicenceForm::GetDocumentKind() { return g_document_kind; }

LicenceForm* LicenceForm::ShowForm() {
  auto* form = new LicenceForm();
  // Loaded before the window is created, so document_ is filled by the time InitWindow streams it.
  form->LoadRtfText();
  // A skin that cannot be built deletes the form inside Create.
  if (!form->Create(nullptr, u"LicenceForm", kFormStyle, 0, true, RECT{0, 0, 0, 0})) return nullptr;
  form->CenterWindow();
  ShowWindow(form->GetHWND(), SW_SHOWNORMAL);
  return form;
}

void LicenceForm::LoadRtfText() {
  const std::u16string path = ui::GlobalRegistry::GetResourceRoot() + DocumentFile(g_document_kind);
  std::string bytes;
  if (ui::GlobalRegistry::GetSkinArchive()) {
    size_t entry_size = 0;
    if (auto block = ui::GlobalRegistry::GetZipData(path, kMaxDocumentSize, &entry_size))
      bytes.assign(block->begin(), block->end());
    if (entry_size > kMaxDocumentSize)
      SETUP_LOG_ERR("the skin's agreement document holds %zu bytes; only the first %zu are shown",
                    entry_size, kMaxDocumentSize);
  } else {
    // One byte more than is kept tells a cut document from one of exactly the limit.
    bytes = ReadFileHead(obase::ToDiskPath(path), kMaxDocumentSize + 1);
    if (bytes.size() > kMaxDocumentSize) {
      SETUP_LOG_ERR("the agreement document on disk is longer than %zu bytes; only those are shown",
                    kMaxDocumentSize);
      bytes.resize(kMaxDocumentSize);
    }
  }
  // Only well-formed UTF-8 is shown; its bytes go to the view as they are.
  std::u16string text;
  // The UTF-16 result is thrown away; the conversion serves only as the check.
  if (!obase::UTF8ToUTF16(bytes.data(), bytes.size(), &text)) {
    SETUP_LOG_ERR("the agreement document is not UTF-8: none is shown");
    bytes.clear();
  }
  document_ = std::move(bytes);
}

EDITSTREAM LicenceForm::DocumentStream() {
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(this);
  stream.pfnCallback = &LicenceForm::StreamDocumentOut;
  return stream;
}

// Hands out the front of document_ and erases it, so the next call goes on where this one stopped.
// With 10000 bytes and a count of 4096 the calls give 4096, 4096, 1808 and then 0, which ends the
// stream. The document is used up afterwards; streaming it again needs another LoadRtfText.
DWORD LicenceForm::StreamDocumentOut(DWORD_PTR cookie, BYTE* buffer, LONG count, LONG* given) {
  auto* form = reinterpret_cast<LicenceForm*>(cookie);
  const size_t size =
      std::min(form->document_.size(), static_cast<size_t>(std::max<LONG>(count, 0)));
  std::copy_n(form->document_.data(), size, buffer);
  form->document_.erase(0, size);
  *given = static_cast<LONG>(size);
  return 0;
}

UINT LicenceForm::GetClassStyle() const { return kFormClassStyle; }

std::u16string LicenceForm::GetSkinFileName() const {
  return g_document_kind == kPrivacyPolicy ? u"licence_privacy_policy.xml"
                                           : u"licence_user_agreement.xml";
}

void LicenceForm::InitWindow() {
  if (auto* root = dynamic_cast<ui::Box*>(GetRoot()))
    root->AddBubbledHandler(ui::kEventAll, [this](ui::EventArgs* args) { return OnClicked(args); });
  view_ = dynamic_cast<ui::RichEdit*>(FindControl(u"info"));
  if (!view_ || !view_->GetTextHost()) return;
  // The stream may live on the stack, as EM_STREAMIN runs the callback to the end before it
  // returns.
  EDITSTREAM stream = DocumentStream();
  view_->TxSendMessage(EM_STREAMIN, SF_RTF | SFF_SELECTION, reinterpret_cast<LPARAM>(&stream),
                       nullptr);
}

bool LicenceForm::OnClicked(ui::EventArgs* args) {
  if (args->type == ui::kEventClick && args->sender && args->sender->GetName() == u"button_1")
    Close();
  return true;
}

LRESULT LicenceForm::HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) {
  if (message == WM_KEYDOWN && w_param == VK_ESCAPE) {
    Close();
    return 1;
  }
  return WindowImplBase::HandleMessage(message, w_param, l_param);
}

void LicenceForm::Close() {
  // Posted, not sent, so the click or key handler that called this returns before the window
  // handles WM_CLOSE.
  if (GetHWND() && IsWindow(GetHWND())) PostMessageW(GetHWND(), WM_CLOSE, 1, 0);
}
