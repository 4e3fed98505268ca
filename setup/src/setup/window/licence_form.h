// The window that shows the user agreement or the privacy policy, an RTF document of the skin, in
// a read-only rich-text view. Non-modal and without owner; its button, its close button and
// Escape close it.
#pragma once

#include <cstdint>
#include <string>

#include "ui/form/window_impl_base.h"
#include "winshim/richedit.h"

namespace ui {
class RichEdit;
}

class LicenceForm : public ui::WindowImplBase {
 public:
  enum DocumentKind : int32_t { kUserAgreement = 0, kPrivacyPolicy = 1 };
  // A document is read up to this size, from the disk or the skin archive; the rest is cut
  // (and logged), since a larger one would hold the window up for many seconds.
  static constexpr size_t kMaxDocumentSize = 0x100000;

  // The document the next window shows (UI thread).
  static void SetDocumentKind(int32_t kind);
  static int32_t GetDocumentKind();
  // Opens a window for the current document kind; every call opens its own. Null when the skin
  // cannot be built.
  static LicenceForm* ShowForm();

  LicenceForm() = default;

  // Reads the current kind's document: from the skin archive when one is open (no disk file is
  // tried then), else from the skin folder on disk. A missing document, or one that is not
  // well-formed UTF-8, leaves it empty.
  void LoadRtfText();
  // The rich edit "info" takes the document through EM_STREAMIN (SF_RTF | SFF_SELECTION) with
  // this stream: the document's bytes, unchanged, in pieces of the size the reader asks for.
  EDITSTREAM DocumentStream();
  // The bytes not streamed yet.
  const std::string& document() const { return document_; }
  // The rich edit "info" once the window is made.
  ui::RichEdit* view() const { return view_; }

  std::u16string GetClassName() const override { return u"LicenceForm"; }
  UINT GetClassStyle() const override;
  std::u16string GetSkinFolderName() const override { return u"form"; }
  std::u16string GetSkinFileName() const override;
  void InitWindow() override;
  LRESULT HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) override;

 private:
  static DWORD StreamDocumentOut(DWORD_PTR cookie, BYTE* buffer, LONG count, LONG* given);
  bool OnClicked(ui::EventArgs* args);
  void Close();

  std::string document_;
  ui::RichEdit* view_ = nullptr;
};
