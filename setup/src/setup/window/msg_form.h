// The installer's message box: a skinned window with a title, an icon, a text the box grows to
// fit, up to three buttons and an optional check box. ShowModal disables the owner and returns
// at once; the answer comes later on the UI thread (1) through the caller's callback, exactly
// once, also when the box cannot be shown or is closed without an answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/form/window_impl_base.h"

namespace ui {
class RichEdit;
}

enum MsgBoxRet : int32_t {
  MsgBoxClosed = 0,
  MsgBoxButton1 = 1,
  MsgBoxButton2 = 2,
  MsgBoxButton3 = 4,
  MsgBoxChecked = 0x40,
};

class MsgForm : public ui::WindowImplBase {
 public:
  using MsgboxCallback = std::function<void(MsgBoxRet)>;

  // Icon kinds.
  enum Icon : int32_t { kQuestion = 0, kInformation = 1, kWarning = 2, kError = 3, kOk = 4 };

  MsgForm() = default;

  // The setters return the form, for chained calls.
  MsgForm* SetTitle(const std::u16string& id);
  MsgForm* SetContent(const std::u16string& text, bool is_id = true);
  MsgForm* SetIcon(int32_t kind);
  // Appends a button; a fourth one is ignored.
  MsgForm* AddButton(const std::u16string& caption_id, bool secondary = false);
  MsgForm* SetPathText(const std::u16string& text);
  MsgForm* SetSecondContent(const std::u16string& text);
  MsgForm* SetCheckBox(const std::u16string& caption_id, bool checked);

  // Shows the box owned by `owner` (may be null), which it disables until the box is gone, and
  // draws it at once: then the log says "message box shown: <title>". When the box cannot be made
  // the owner stays enabled and the callback gets MsgBoxClosed; the form is gone in that case too.
  void ShowModal(HWND owner, MsgboxCallback callback);
  // Closes the box with `answer` (plus MsgBoxChecked when the check box is ticked).
  void EndMsgBox(int32_t answer);

  std::u16string GetClassName() const override { return u"MsgForm"; }
  UINT GetClassStyle() const override;
  std::u16string GetSkinFolderName() const override { return u"form"; }
  std::u16string GetSkinFileName() const override { return u"msgbox.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) override;

  // The image file of an icon kind ("question.png" for unknown kinds).
  static std::u16string IconFile(int32_t kind);

 private:
  struct ButtonRecord {
    std::u16string caption_id;
    bool secondary = false;
  };
  static constexpr int kMaxButtons = 3;

  bool OnClicked(ui::EventArgs* args);
  // Sets a text view's text and fits its height to it.
  void SetViewText(const std::u16string& name, const std::u16string& text);
  // The height of the view's whole text laid out at its fixed width; 0 without text services.
  int NaturalHeight(ui::RichEdit* view);
  void ShowButtons();
  // Posts the answer to the UI thread unless one was given already.
  void Answer(int32_t answer);

  std::u16string title_;
  int32_t icon_kind_ = 0;
  std::u16string content_;
  bool content_is_id_ = true;
  std::u16string path_text_;
  std::u16string second_content_;
  bool show_check_box_ = false;
  std::u16string check_box_text_;
  bool check_box_state_ = false;
  ButtonRecord buttons_[kMaxButtons];
  int32_t button_count_ = 0;
  MsgboxCallback callback_;
  HWND owner_ = nullptr;
  bool answered_ = false;
};
