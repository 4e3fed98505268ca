/*
 * Builds a skinned message box and delivers its answer as a task on the UI thread. The setters
 * only record values, and InitWindow copies them into the skin's controls, so they must be called
 * before ShowModal creates the window. A button, the close button, Escape or WM_DESTROY leads to
 * Answer, where answered_ lets only the first answer through. The owner is disabled once the
 * window exists and enabled again in WM_DESTROY.
 */
#include "setup/window/msg_form.h"

#include <utility>

#include "setup/main/setup_log.h"
#include "setup/misc_thread.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/thread/framework_thread.h"
#include "ui/box/box.h"
#include "ui/control/checkbox.h"
#include "ui/control/label.h"
#include "ui/control/rich_edit.h"
#include "ui/control/txt_win_host.h"
#include "ui/resources/muti_lan_support.h"

namespace {

constexpr DWORD kBoxStyle = 0xCC0000;
// CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS.
constexpr UINT kBoxClassStyle = 0x1 | 0x2 | CS_DBLCLKS;
// Both arrays and buttons_ share one index: the second button added appears in button_2 and
// answers MsgBoxButton2. The answers are separate bits, so the third one is 4, not 3.
const char16_t* const kButtonNames[] = {u"button_1", u"button_2", u"button_3"};
constexpr int32_t kButtonAnswers[] = {MsgBoxButton1, MsgBoxButton2, MsgBoxButton3};

std::u16string Text(const std::u16string& id) {
  return ui::MutiLanSupport::GetInstance()->GetText(id);
}

// Posts instead of calling, so the callback runs after the current message handler has returned.
// The task holds its own copy of the callback and does not need the form, which may be deleted by
// then.
void PostAnswer(const MsgForm::MsgboxCallback& callback, int32_t answer) {
  if (!callback) return;
  obase::ThreadManager::PostTask(kThreadUI,
                                 [callback, answer] { callback(static_cast<MsgBoxRet>(answer)); });
}

}  // namespace

MsgForm* MsgForm::SetTitle(const std::u16string& id) {
  title_ = id;
  return this;
}

MsgForm* MsgForm::SetContent(const std::u16string& text, bool is_id) {
  content_ = text;
  content_is_id_ = is_id;
  return this;
}

MsgForm* MsgForm::SetIcon(int32_t kind) {
  icon_kind_ = kind;
  return this;
}

MsgForm* MsgForm::AddButton(const std::u16string& caption_id, bool secondary) {
  if (button_count_ < kMaxButtons) buttons_[button_count_++] = ButtonRecord{caption_id, secondary};
  return this;
}

MsgForm* MsgForm::SetPathText(const std::u16string& text) {
  path_text_ = text;
  return this;
}

MsgForm* MsgForm::SetSecondContent(const std::u16string& text) {
  second_content_ = text;
  return this;
}

MsgForm* MsgForm::SetCheckBox(const std::u16string& caption_id, bool checked) {
  show_check_box_ = true;
  check_box_text_ = caption_id;
  check_box_state_ = checked;
  return this;
}

UINT MsgForm::GetClassStyle() const { return kBoxClassStyle; }

std::u16string MsgForm::IconFile(int32_t kind) {
  switch (kind) {
    case kInformation:
      return u"infor.png";
    case kWarning:
      return u"warning.png";
    case kError:
      return u"error.png";
    case kOk:
      return u"ok.png";
    default:
      return u"question.png";
  }
}

void MsgForm::ShowModal(HWND owner, MsgboxCallback callback) {
  owner_ = owner;
  // Held outside the form while the window is made: a skin that cannot be built destroys the
  // window and deletes the form inside Create.
  MsgboxCallback held = std::move(callback);
  // While Create runs, callback_ is still empty, so a WM_DESTROY from a failed creation posts
  // nothing and the answer comes once, from held. This branch must not touch a member, because the
  // form may already be gone.
  if (!Create(owner, u"MsgBox", kBoxStyle, 0, true, RECT{0, 0, 0, 0})) {
    PostAnswer(held, MsgBoxClosed);
    return;
  }
  callback_ = std::move(held);
  // Disabled only now that the box exists, so a failed Create does not leave the owner locked.
  if (owner) EnableWindow(owner, FALSE);
  CenterWindow();
  ShowWindow(GetHWND(), SW_SHOWNORMAL);
  // Laid out at its own size and drawn here, not by a paint still queued: once the log says so,
  // the box is on screen as it is answered.
  Paint();
  GdiFlush();
  SETUP_LOG_APP("message box shown: %s", obase::UTF16ToUTF8(Text(title_)).c_str());
}

void MsgForm::InitWindow() {
  if (auto* root = dynamic_cast<ui::Box*>(GetRoot()))
    root->AddBubbledHandler(ui::kEventAll, [this](ui::EventArgs* args) { return OnClicked(args); });

  const std::u16string title = Text(title_);
  SetWindowTextW(GetHWND(), title.c_str());
  if (auto* label = dynamic_cast<ui::Label*>(FindControl(u"title"))) label->SetText(title);

  if (ui::Control* icon = FindControl(u"icon"))
    icon->SetAttribute(u"bkimage", IconFile(icon_kind_));

  SetViewText(u"information", content_is_id_ ? Text(content_) : content_);
  if (!second_content_.empty()) {
    SetViewText(u"information2", second_content_);
    if (ui::Control* view = FindControl(u"information2")) view->SetVisible(true);
  }
  if (!path_text_.empty()) {
    if (auto* path = dynamic_cast<ui::Label*>(FindControl(u"path"))) {
      path->SetText(path_text_);
      path->SetVisible(true);
    }
  }
  if (auto* check_box = dynamic_cast<ui::CheckBox*>(FindControl(u"checkbox"))) {
    if (show_check_box_) {
      check_box->SetText(Text(check_box_text_));
      check_box->Selected(check_box_state_, false);
    }
    check_box->SetVisible(show_check_box_);
  }
  ShowButtons();
}

void MsgForm::SetViewText(const std::u16string& name, const std::u16string& text) {
  auto* view = dynamic_cast<ui::RichEdit*>(FindControl(name));
  if (!view) return;
  view->SetText(text);
  // Measured after SetText, since the height depends on the new text and on how it wraps.
  const int height = NaturalHeight(view);
  // A changed height re-arranges the ancestors.
  view->SetFixedHeight(height);
}

// Asks the rich edit's text services to lay the text out at the view's fixed width; the call
// reports the height needed through its last argument.
int MsgForm::NaturalHeight(ui::RichEdit* view) {
  if (!view->GetTextHost() || !view->GetTextHost()->GetTextServices()) return 0;
  SIZE extent{view->GetFixedWidth(), 0};
  LONG width = view->GetFixedWidth();
  LONG height = 0;
  if (FAILED(view->GetTextHost()->GetTextServices()->TxGetNaturalSize(
          DVASPECT_CONTENT, GetPaintDC(), nullptr, nullptr, TXTNS_FITTOCONTENT, &extent, &width,
          &height)))
    return 0;
  return static_cast<int>(height);
}

// Fills the buttons that were added and hides the rest: with one AddButton call, button_1 gets its
// caption and button_2 and button_3 disappear. A button the skin lacks is skipped.
void MsgForm::ShowButtons() {
  for (int i = 0; i < kMaxButtons; ++i) {
    auto* button = dynamic_cast<ui::Label*>(FindControl(kButtonNames[i]));
    if (!button) continue;
    if (i >= button_count_) {
      button->SetVisible(false);
      continue;
    }
    button->SetText(Text(buttons_[i].caption_id));
    if (buttons_[i].secondary) button->SetClass(u"btn_global_white_80x30");
  }
}

bool MsgForm::OnClicked(ui::EventArgs* args) {
  if (args->type != ui::kEventClick || !args->sender) return true;
  const std::u16string& name = args->sender->GetName();
  if (name == u"closebtn") {
    EndMsgBox(MsgBoxClosed);
    return true;
  }
  // The loop may go on after a match because EndMsgBox only posts WM_CLOSE: the sender, whose name
  // is held by reference, still exists.
  for (int i = 0; i < kMaxButtons; ++i) {
    if (name == kButtonNames[i]) EndMsgBox(kButtonAnswers[i]);
  }
  return true;
}

LRESULT MsgForm::HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) {
  if (message == WM_KEYDOWN && w_param == VK_ESCAPE) {
    EndMsgBox(MsgBoxClosed);
  } else if (message == WM_DESTROY) {
    // Closed by other means (the system, the owner going): the caller still gets its answer.
    Answer(MsgBoxClosed);
    // The owner may be going away itself, so its handle is tested before it is enabled and given
    // the focus.
    if (owner_ && IsWindow(owner_)) {
      EnableWindow(owner_, TRUE);
      ::SetFocus(owner_);
    }
  }
  return WindowImplBase::HandleMessage(message, w_param, l_param);
}

void MsgForm::EndMsgBox(int32_t answer) {
  if (answered_) return;
  auto* check_box = dynamic_cast<ui::CheckBox*>(FindControl(u"checkbox"));
  // The tick is added as a bit of its own: button 2 with a ticked box gives 2 + 0x40 = 0x42, and
  // closing gives 0x40. A caller that offers a check box must mask this bit out before comparing
  // with a button value.
  if (check_box && check_box->IsSelected()) answer += MsgBoxChecked;
  // Posted, not sent, so the form is still alive for the Answer call below. When WM_DESTROY comes
  // later, answered_ is already set and no second answer goes out.
  if (GetHWND() && IsWindow(GetHWND())) PostMessageW(GetHWND(), WM_CLOSE, answer, 0);
  Answer(answer);
}

void MsgForm::Answer(int32_t answer) {
  if (answered_) return;
  answered_ = true;
  PostAnswer(callback_, answer);
}
