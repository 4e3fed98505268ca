#pragma once

// The installer's main window: the install folder (typed or chosen, checked as it changes, with
// the free space of its file system), the agreement, the setup button, then the progress page
// while an InstallSession runs, and the result. Closing it ends the UI loop and the installer.

#include <cstdint>
#include <memory>
#include <string>

#include "setup/window/install_path.h"
#include "setup/window/install_session.h"
#include "setup/window/install_ui.h"
#include "setup_base/callback/support_weak_callback.h"
#include "ui/control/checkbox.h"
#include "ui/control/label.h"
#include "ui/control/progress.h"
#include "ui/control/rich_edit.h"
#include "ui/form/window_impl_base.h"

inline constexpr char16_t kAlreadyInstalledText[] = u"检测到Orvale会议已经安装在：";
inline constexpr char16_t kChangeFolderText[] = u"是否确认修改安装目录？";
inline constexpr char16_t kChooseFolderTitle[] = u"请选择 Orvale会议 安装的文件夹";
// The browse button without a folder chooser program (%s: its name).
inline constexpr char16_t kNoFolderChooserFormat[] =
    u"无法打开文件夹选择窗口：找不到程序“%s”。请安装 zenity，或直接在上方输入安装位置。";
// The browse button where the folder chooser program is not run (as root: another user can change
// it); the reason follows below it.
inline constexpr char16_t kRefusedFolderChooserText[] =
    u"无法打开文件夹选择窗口：文件夹选择程序可被其他用户更改，不予运行。请直接在上方输入安装位置。";
// The browse button where the display's owner, with whose rights the chooser runs, is not known;
// the reason follows below it.
inline constexpr char16_t kNoChooserOnDisplayText[] =
    u"无法打开文件夹选择窗口：无法确定当前显示由哪个用户运行。请直接在上方输入安装位置。";
// A folder chosen whose name is not UTF-8 text: the installer cannot keep it (its path follows).
inline constexpr char16_t kChosenFolderNotTextText[] =
    u"所选文件夹的名称不是 UTF-8 文本，安装程序无法使用。请选择或输入其他安装位置：";
// WM_CLOSE wParam of the user's closes and of the window's own.
inline constexpr WPARAM kUserClose = 1;
inline constexpr WPARAM kOwnClose = 200;

class SetupForm : public ui::WindowImplBase, public InstallUi {
 public:
  // Redrawn whole on resize, double clicks.
  static constexpr UINT kClassStyle = 0x0001 | 0x0002 | CS_DBLCLKS;

  SetupForm(bool update_mode, const std::u16string& install_path);
  ~SetupForm() override;

  void set_auto_mode(bool auto_mode) { auto_mode_ = auto_mode; }
  // After a good install the window stays on its finished page (the application started) until
  // it is closed by hand, instead of closing by itself: for screenshots of the install's end.
  void set_hold_finished(bool hold) { hold_finished_ = hold; }
  bool installing() const { return installing_; }
  // The install under way (null before the setup starts).
  const std::shared_ptr<InstallSession>& session() const { return session_; }
  // The options the install session is made with (tests hand a payload or a sleep).
  void set_session_options(InstallSession::Options options) {
    session_options_ = std::move(options);
  }

  std::u16string GetClassName() const override { return u"SetupForm"; }
  UINT GetClassStyle() const override { return kClassStyle; }
  std::u16string GetSkinFolderName() const override { return u"form"; }
  std::u16string GetSkinFileName() const override { return u"setup_form.xml"; }
  LRESULT HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) override;
  void InitWindow() override;
  LRESULT OnClose(UINT message, WPARAM w_param, LPARAM l_param, bool* handled) override;
  void OnNcDestroy(HWND hwnd) override;

  void OnSetupClicked();
  void StartSetup();
  void CheckInstallPath();
  void BrowseInstallDir();
  void OnInstallDirChosen(int32_t ok, const std::u16string& path);
  void AnimatePathPanel();
  // Sets the folder text and checks it again.
  void SetInstallPathText(const std::u16string& text);
  std::u16string GetInstallPathText() const;

  // InstallUi.
  void OnProgress(uint32_t percent) override;
  void ShowRetryPrompt(const std::u16string& text, const std::u16string& path,
                       const std::u16string& second_line, PromptAnswer answer) override;
  void OnSetupFinished(const std::u16string& text, uint32_t code, SkippedItems skipped) override;

 private:
  bool Notify(ui::EventArgs* args);
  // While the folder chooser is open the window takes no input but what closes it: a press on
  // its close button, or Escape. The chooser runs on as a program of its own (another user's, as
  // root), and the window's close ends it with the installer.
  bool TakesInput(UINT message, WPARAM w_param, LPARAM l_param) const;
  // As root, makes the install folder `path` for the install; false, with a message box saying
  // who else can change it, when another user can (MakeInstallFolder).
  bool RootMayInstallInto(const std::u16string& path);
  // Posts the window's own close when it is still a window.
  void CloseOwn();
  // Draws the finished page now, has the window system show it, and logs that it is shown.
  void ShowFinishedPage();
  void FinishDestroy(HWND hwnd);
  bool setup_stopped() const { return session_ && session_->stopped(); }

  ui::Control* setup_1_ = nullptr;
  ui::Control* setup_2_ = nullptr;
  ui::Control* setup_path_ = nullptr;
  ui::Control* fast_setup_ = nullptr;
  ui::CheckBox* btn_path_ = nullptr;
  ui::RichEdit* edit_path_ = nullptr;
  ui::Progress* progress_ = nullptr;
  ui::Label* progress_pos_ = nullptr;
  // The progress page's heading, which says the install is under way until it has finished.
  ui::Label* progress_title_ = nullptr;
  ui::Label* local_space_ = nullptr;
  ui::Label* path_err_tip_ = nullptr;
  ui::CheckBox* chkbox_read_ = nullptr;
  ui::Control* setup_ = nullptr;

  std::u16string install_path_;
  const bool update_mode_;
  bool installing_ = false;
  // The folder chooser is open: from the browse button's click until its answer.
  bool choosing_folder_ = false;
  bool auto_mode_ = false;
  bool hold_finished_ = false;
  // The percent the progress page shows.
  uint32_t percent_shown_ = 0;
  obase::WeakCallbackFlag panel_animation_flag_;
  InstallSession::Options session_options_;
  std::shared_ptr<InstallSession> session_;
};
