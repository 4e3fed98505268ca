#include "setup/window/setup_wnd.h"

#include <unistd.h>

#include "common/utf.h"
#include "setup/main/setup_data.h"
#include "setup/main/setup_log.h"
#include "setup/misc_thread.h"
#include "setup/window/file_dialog_ex.h"
#include "setup/window/licence_form.h"
#include "setup/window/setup_prompts.h"
#include "setup_base/strings/string_util.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/thread/framework_thread.h"
#include "setup_base/time/time.h"
#include "ui/box/box.h"

namespace {

constexpr int32_t kPathPanelOpenHeight = 130;
constexpr int32_t kPathPanelStep = 20;
constexpr int64_t kPathPanelTickMs = 16;
// WM_NCXBUTTONDBLCLK, the last of the frame's mouse messages.
constexpr UINT kLastFrameMouseMessage = 0x00AD;
// The progress page's heading once a good install has ended (held there, the window shows it).
constexpr char16_t kFinishedTitle[] = u"安装完成";

}  // namespace

SetupForm::SetupForm(bool update_mode, const std::u16string& install_path)
    : install_path_(install_path), update_mode_(update_mode) {}

SetupForm::~SetupForm() {
  if (session_) session_->Stop();
  panel_animation_flag_.Cancel();
}

LRESULT SetupForm::HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) {
  if (!TakesInput(message, w_param, l_param)) return 0;
  if (message == WM_KEYDOWN && w_param == VK_ESCAPE) {
    if (IsWindow(GetHWND())) PostMessageW(GetHWND(), WM_CLOSE, kUserClose, 0);
    return 0;
  }
  return ui::WindowImplBase::HandleMessage(message, w_param, l_param);
}

bool SetupForm::TakesInput(UINT message, WPARAM w_param, LPARAM l_param) const {
  if (!choosing_folder_) return true;
  const bool key = message >= WM_KEYFIRST && message <= WM_KEYLAST;
  if (key) return message == WM_KEYDOWN && w_param == VK_ESCAPE;
  // Moves only hover; a button counts over the close button alone, the wheel and the frame not at
  // all.
  if (message >= WM_NCLBUTTONDOWN && message <= kLastFrameMouseMessage) return false;
  if (message <= WM_MOUSEMOVE || message > WM_MOUSELAST) return true;
  if (message >= WM_MOUSEWHEEL) return false;
  const ui::Control* control = FindControlAt(POINT{GET_X_LPARAM(l_param), GET_Y_LPARAM(l_param)});
  return control && control->GetName() == u"closebtn";
}

void SetupForm::InitWindow() {
  if (auto* root = dynamic_cast<ui::Box*>(GetRoot())) {
    root->AddBubbledHandler(ui::kEventAll, [this](ui::EventArgs* args) { return Notify(args); });
  }
  setup_1_ = FindControl(u"setup_1");
  setup_2_ = FindControl(u"setup_2");
  setup_path_ = FindControl(u"setup_path");
  fast_setup_ = FindControl(u"fast_setup");
  btn_path_ = dynamic_cast<ui::CheckBox*>(FindControl(u"btn_path"));
  edit_path_ = dynamic_cast<ui::RichEdit*>(FindControl(u"edit_path"));
  progress_ = dynamic_cast<ui::Progress*>(FindControl(u"progress"));
  progress_pos_ = dynamic_cast<ui::Label*>(FindControl(u"progress_pos"));
  progress_title_ = dynamic_cast<ui::Label*>(FindControl(u"progress_title"));
  local_space_ = dynamic_cast<ui::Label*>(FindControl(u"local_space"));
  path_err_tip_ = dynamic_cast<ui::Label*>(FindControl(u"path_err_tip"));
  chkbox_read_ = dynamic_cast<ui::CheckBox*>(FindControl(u"chkbox_read"));
  setup_ = FindControl(u"setup");
  // The agreement was accepted at the first install: an update starts with it ticked, so the
  // setup button is enabled for a good folder and the install starts at once.
  if (update_mode_ && chkbox_read_) chkbox_read_->Selected(true, false);
  SetInstallPathText(install_path_);
  if (setup_ && setup_->IsEnabled()) {
    if (update_mode_) StartSetup();
  } else if (btn_path_) {
    btn_path_->Selected(false, false);
  }
}

bool SetupForm::Notify(ui::EventArgs* args) {
  if (!args->sender) return true;
  const std::u16string& name = args->sender->GetName();
  switch (args->type) {
    case ui::kEventClick:
      if (name == u"setup") {
        OnSetupClicked();
      } else if (name == u"custom_path") {
        BrowseInstallDir();
      } else if (name == u"btn_readme" || name == u"btn_readme2") {
        LicenceForm::SetDocumentKind(name == u"btn_readme" ? LicenceForm::kUserAgreement
                                                           : LicenceForm::kPrivacyPolicy);
        LicenceForm::ShowForm();
      }
      break;
    case ui::kEventSelect:
    case ui::kEventUnSelect:
      if (name == u"btn_path") {
        panel_animation_flag_.Cancel();
        panel_animation_flag_.PostRepeatedTask([this] { AnimatePathPanel(); },
                                               obase::TimeDelta::FromMilliseconds(kPathPanelTickMs),
                                               -1);
      } else if (name == u"chkbox_read") {
        CheckInstallPath();
      }
      break;
    case ui::kEventTextChange:
      if (name == u"edit_path") CheckInstallPath();
      break;
    default:
      break;
  }
  return true;
}

void SetupForm::AnimatePathPanel() {
  if (!setup_path_ || !btn_path_) return;
  int32_t height = setup_path_->GetFixedHeight();
  if (btn_path_->IsSelected()) {
    height += kPathPanelStep;
    if (height >= kPathPanelOpenHeight) {
      height = kPathPanelOpenHeight;
      panel_animation_flag_.Cancel();
      // Open: its buttons stay where they are from here on.
      SETUP_LOG_APP("install folder panel open");
    }
  } else {
    height -= kPathPanelStep;
    if (height < 0) {
      height = 0;
      panel_animation_flag_.Cancel();
    }
  }
  if (height != setup_path_->GetFixedHeight()) {
    setup_path_->SetFixedHeight(height);
    setup_path_->ArrangeParent();
  }
}

void SetupForm::SetInstallPathText(const std::u16string& text) {
  if (!edit_path_) return;
  edit_path_->SetText(text);
  CheckInstallPath();
}

std::u16string SetupForm::GetInstallPathText() const {
  return edit_path_ ? edit_path_->GetText() : std::u16string();
}

void SetupForm::CheckInstallPath() {
  const std::u16string path = NormalizeDirPath(GetInstallPathText());
  const double free = GetDiskFreeMegabytes(path);
  if (local_space_) local_space_->SetText(FreeSpaceText(free));
  const std::u16string error = InstallPathError(path, free);
  if (path_err_tip_) {
    path_err_tip_->SetText(error);
    path_err_tip_->SetVisible(!error.empty());
  }
  if (setup_) setup_->SetEnabled(error.empty() && chkbox_read_ && chkbox_read_->IsSelected());
}

void SetupForm::BrowseInstallDir() {
  if (choosing_folder_) return;
  SetupPrompt prompt;
  prompt.title_id = u"STRING_TIPS";
  prompt.content_is_id = false;
  prompt.buttons = {{u"STRING_OK", false}};
  // One walk to the program answers both: missing, or as root refused.
  const ChooserProcess::Obstacle obstacle = FolderChooserObstacle();
  const std::string& missing = obstacle.missing;
  if (!missing.empty()) {
    SETUP_LOG_ERR("the folder chooser %s cannot be started", common::EscapedBytes(missing).c_str());
    prompt.content = obase::StringFormat(kNoFolderChooserFormat,
                                         obase::UTF8ToUTF16Shown(common::EscapedBytes(missing)));
    ShowSetupPrompt(GetHWND(), prompt, nullptr);
    return;
  }
  // As root: a program another user can change, or a display whose owner is not known.
  const std::string& untrusted = obstacle.refused;
  const std::string refused = untrusted.empty() ? FolderChooserRefused() : untrusted;
  if (!refused.empty()) {
    SETUP_LOG_ERR("no folder chooser is shown: %s", refused.c_str());
    prompt.content = untrusted.empty() ? kNoChooserOnDisplayText : kRefusedFolderChooserText;
    prompt.second_content = obase::UTF8ToUTF16Shown(refused);
    ShowSetupPrompt(GetHWND(), prompt, nullptr);
    return;
  }
  // The window keeps its close (TakesInput), so it is no disabled owner of the chooser.
  choosing_folder_ = BrowseForFolder(nullptr, kChooseFolderTitle, GetInstallPathText(),
                                     ToWeakCallback([this](int32_t ok, const std::u16string& path) {
                                       OnInstallDirChosen(ok, path);
                                     }));
}

void SetupForm::OnInstallDirChosen(int32_t ok, const std::u16string& path) {
  choosing_folder_ = false;
  if (ok == CFileDialogEx::kNotText) {
    // Refused by name: the folder text stays as it was.
    SetupPrompt prompt;
    prompt.title_id = u"STRING_TIPS";
    prompt.content = kChosenFolderNotTextText;
    prompt.content_is_id = false;
    prompt.path_text = path;
    prompt.buttons = {{u"STRING_OK", false}};
    ShowSetupPrompt(GetHWND(), prompt, nullptr);
    return;
  }
  if (!ok) return;
  SETUP_LOG_APP("chosen folder: %s", obase::UTF16ToUTF8(path).c_str());
  SetInstallPathText(path);
}

void SetupForm::OnSetupClicked() {
  const std::u16string text = GetInstallPathText();
  if (text.empty()) return;
  const std::u16string typed = NormalizeDirPath(text);
  const std::u16string path = InstallFolderFor(text);
  const std::u16string previous = GetPreviousInstallDir();
  if (previous.empty() || obase::EqualsIgnoringAsciiCase(previous, path) ||
      obase::EqualsIgnoringAsciiCase(previous, typed)) {
    StartSetup();
    return;
  }
  SetupPrompt prompt;
  prompt.title_id = u"STRING_TIPS";
  prompt.content = kAlreadyInstalledText;
  prompt.content_is_id = false;
  prompt.path_text = previous;
  prompt.second_content = kChangeFolderText;
  prompt.buttons = {{u"STRING_NO", true}, {u"STRING_OK", false}};
  ShowSetupPrompt(GetHWND(), prompt, ToWeakCallback([this](int32_t answer) {
                    if (answer == kPromptButton2 && !setup_stopped()) StartSetup();
                  }));
}

void SetupForm::StartSetup() {
  CheckInstallPath();
  if (!auto_mode_ && setup_ && !setup_->IsEnabled()) return;
  if (auto_mode_ && setup_ && !setup_->IsEnabled()) {
    // Auto-setup is the silent-update contract: it goes on, but says so.
    SETUP_LOG_APP("auto setup: the folder or agreement check did not pass");
  }
  const std::u16string text = GetInstallPathText();
  if (text.empty() || installing_) return;
  const std::u16string path = InstallFolderFor(text);
  if (!RootMayInstallInto(path)) return;
  SETUP_LOG_APP("last_setup_path: %s", obase::UTF16ToUTF8(path).c_str());
  if (setup_2_) setup_2_->SetVisible(true);
  if (setup_1_) setup_1_->SetVisible(false);
  if (btn_path_) btn_path_->SetVisible(false);
  installing_ = true;
  session_ = InstallSession::Create(this, GetWeakFlag(), session_options_);
  session_->Start(path);
}

bool SetupForm::RootMayInstallInto(const std::u16string& path) {
  // Only root's installs are at stake, and a relative folder is refused by the install itself.
  if (geteuid() != 0 || path.empty() || path[0] != u'/') return true;
  // Made here, before anything is written, and looked at again once made: the check of the text
  // saw the folder as it was, and auto-setup goes on past it.
  std::string other_user;
  if (MakeInstallFolder(path, &other_user) || other_user.empty()) return true;
  SETUP_LOG_ERR("install folder %s can be changed by another user: %s",
                obase::UTF16ToUTF8(path).c_str(), other_user.c_str());
  SetupPrompt prompt;
  prompt.title_id = u"STRING_TIPS";
  prompt.content = kOtherUserPathText;
  prompt.content_is_id = false;
  prompt.path_text = path;
  prompt.second_content = obase::UTF8ToUTF16Shown(other_user);
  prompt.buttons = {{u"STRING_OK", false}};
  ShowSetupPrompt(GetHWND(), prompt, nullptr);
  return false;
}

void SetupForm::OnProgress(uint32_t percent) {
  percent_shown_ = percent;
  if (progress_) progress_->SetValue(percent);
  if (progress_pos_) progress_pos_->SetText(obase::UTF8ToUTF16Shown(std::to_string(percent) + "%"));
}

void SetupForm::ShowRetryPrompt(const std::u16string& text, const std::u16string& path,
                                const std::u16string& second_line, PromptAnswer answer) {
  SetupPrompt prompt;
  prompt.title_id = u"STRING_TIPS";
  prompt.content = text;
  prompt.content_is_id = false;
  prompt.path_text = path;
  prompt.second_content = second_line;
  prompt.buttons = {{u"STRING_STOP", true}, {u"STRING_RETRY", false}, {u"STRING_IGNORE", false}};
  ShowSetupPrompt(GetHWND(), prompt, std::move(answer));
}

void SetupForm::OnSetupFinished(const std::u16string& text, uint32_t code, SkippedItems) {
  installing_ = false;
  if (setup_stopped()) return;
  // Links and values that could not be written were skipped, as every item that fails on its own
  // is, and the log names them: the install ends as a good one, without a question.
  if (code == 0) {
    ShowFinishedPage();
    start_run(update_mode_ ? u"/afterupdate=1" : u"");
    if (!hold_finished_) CloseOwn();
    return;
  }
  if (text.empty()) {
    CloseOwn();
    return;
  }
  SetupPrompt prompt;
  prompt.title_id = u"STRING_TIPS";
  prompt.content = text;
  prompt.content_is_id = false;
  prompt.buttons = {{u"STRING_OK", false}};
  ShowSetupPrompt(GetHWND(), prompt, ToWeakCallback([this](int32_t) {
                    if (!setup_stopped()) CloseOwn();
                  }));
}

void SetupForm::ShowFinishedPage() {
  if (progress_title_) progress_title_->SetText(kFinishedTitle);
  // The last progress is drawn by a paint still queued behind this call, and the close would
  // follow it at once: drawn here, the end is on screen before the window goes.
  Paint();
  GdiFlush();
  SETUP_LOG_APP("install finished, shown at %u%%", percent_shown_);
}

void SetupForm::CloseOwn() {
  if (IsWindow(GetHWND())) PostMessageW(GetHWND(), WM_CLOSE, kOwnClose, 0);
}

LRESULT SetupForm::OnClose(UINT, WPARAM w_param, LPARAM, bool* handled) {
  *handled = false;
  if (!installing_ || w_param != kUserClose) return 0;
  *handled = true;
  SetupPrompt prompt;
  prompt.title_id = u"STRING_TIPS";
  prompt.content = u"STRING_STOP_SETUP_TIP";
  prompt.buttons = {{u"STRING_SETUP_STOP", true}, {u"STRING_SETUP_AG", false}};
  ShowSetupPrompt(nullptr, prompt, ToWeakCallback([this](int32_t answer) {
                    if (answer == kPromptButton1 && !setup_stopped()) CloseOwn();
                  }));
  return 0;
}

void SetupForm::OnNcDestroy(HWND hwnd) {
  // A prompt the misc thread waits for returns 0, and the chain ends at its next check.
  if (session_) session_->Stop();
  obase::ThreadManager::PostTask(ToWeakCallback([this, hwnd] { FinishDestroy(hwnd); }));
}

void SetupForm::FinishDestroy(HWND hwnd) {
  obase::ThreadManager::PostTask(kThreadUI, [] { PostQuitMessage(0); });
  ui::WindowImplBase::OnNcDestroy(hwnd);
}
