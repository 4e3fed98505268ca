#pragma once

// One install: the chain of steps that removes an older install, unpacks the payload, starts the
// run-time installer, writes the shortcuts and the registry items, and the state they share.
// The steps run on the misc thread and hold the session strongly, so it outlives the window
// that started it; the window is reached only on the UI thread and only while its weak flag
// lives.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/fsutil/held_folder.h"
#include "platform/resources/resources.h"
#include "setup/window/install_ui.h"
#include "setup_base/callback/support_weak_callback.h"

// Failure texts shown at the end of an install.
inline constexpr char16_t kUnzipFailedText[] = u"文件解压失败，请重新下载";
inline constexpr char16_t kVcRedistMissingText[] = u"运行库安装失败！文件不存在。";
inline constexpr char16_t kVcRedistFailedText[] = u"安装运行时库失败！";
// A folder that is not a full path, and one that cannot be written.
inline constexpr char16_t kRelativePathText[] = u"安装路径须为以“/”开头的完整路径！";
inline constexpr char16_t kNotWritablePathText[] = u"安装路径没有写入权限！";
// Prompt texts of a file that cannot be opened or written, and of a folder in a file's place.
inline constexpr char16_t kFileLockedText[] = u"检测到文件被占用";
inline constexpr char16_t kFileNotWritableText[] = u"检测到文件无法写入";
inline constexpr char16_t kFolderInFilePlaceText[] = u"检测到同名文件夹，无法写入文件";

// The payload resource and the run-time installer it carries.
inline constexpr char kPayloadResourceType[] = "ZIP";
inline constexpr uint32_t kPayloadResourceId = 132;
inline constexpr char16_t kVcRedistName[] = u"vc_redist.x86.exe";

// The items in `items` as a user would miss them, in English for the log and a terminal: "the
// menu links, the uninstall entry"; empty for none.
std::string SkippedItemsText(InstallUi::SkippedItems items);

// Lets the desktop's menu and URL handler lookup see the entries in the applications folder
// (update-desktop-database, waited for at most a few seconds; nothing when it is not installed).
// The tool runs with the rights LinkRights gives for the folder, as the links there are written:
// as root only on the folder as walked and judged, root's alone, where no other user may make a
// name it would read (platform::WhoElseCanMakeNamesBelow); with a user's in a child holding only
// those (never in a system install's menu); not at all (logged) otherwise.
void RefreshDesktopDatabase();

class InstallSession : public std::enable_shared_from_this<InstallSession> {
 public:
  struct Options {
    // The 7z payload; the program's own resource "ZIP" 132 when empty.
    std::function<platform::ResourceView()> payload;
    // The pause between attempts to open a busy file.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Ends the application's processes when the user retries a busy file; KillAppProcesses
    // when empty.
    std::function<void()> kill_app;
    // For tests: an error (errno) that opening the target file at `path` fails with, 0 for
    // none. Nothing here holds a file the way another program does on Windows, so a busy file
    // is only ever a stand-in.
    std::function<int(const std::string& path)> open_error;
    // For tests: called on the misc thread right after the install has opened and judged what it
    // goes on to use, with its path: the older install's folder before its files are deleted,
    // the install folder before the first file is written into it, the run-time installer
    // before it is started. Whatever then happens at that path, the install uses what it opened.
    std::function<void(const std::string& path)> checked_before_use;
  };

  // `ui` is used on the UI thread while `ui_alive` has not expired.
  static std::shared_ptr<InstallSession> Create(InstallUi* ui,
                                                std::weak_ptr<obase::WeakFlag> ui_alive,
                                                Options options = {});

  // Takes the install folder (it becomes "$INSTDIR/") and posts the first step to the misc
  // thread. A folder that is empty or not absolute ends the install at once with 11 and
  // kRelativePathText.
  void Start(const std::u16string& install_dir);
  // Abandons the install (the window goes away): no further step, progress or finish; a pending
  // prompt returns 0.
  void Stop();
  bool stopped() const { return stopped_.load(); }
  const std::u16string& install_dir() const { return install_dir_; }

  // The steps, each on the misc thread.
  void DelFile();
  void BeginUnzip();
  void EndUnzip(int32_t result, const std::u16string& text);
  void InstallVcRedist();
  void CreateLink();
  void WriteRegList();

  // Posts the progress base plus `percent` to the window.
  void SetProgress(uint32_t percent);
  // Shows the retry prompt on the UI thread and waits for its answer.
  int32_t ShowPromptSync(const std::u16string& text, const std::u16string& path,
                         const std::u16string& second_line);
  // Any thread: the prompt's answer.
  void OnRetryPromptAnswer(int32_t answer);

 private:
  InstallSession(InstallUi* ui, std::weak_ptr<obase::WeakFlag> ui_alive, Options options);

  void PostStep(void (InstallSession::*step)());
  // Runs `call` on the UI thread while the window lives.
  void PostToUi(std::function<void(InstallUi*)> call);
  void PostFinish(const std::u16string& text, uint32_t code, InstallUi::SkippedItems skipped = 0);
  platform::ResourceView Payload() const;
  void Pause(std::chrono::milliseconds delay) const;
  // The steps of BeginUnzip.
  int32_t UnpackPayload(std::u16string* failure_text);
  // Opens the install folder (OpenInstallFolder) unless it is open already: every file the
  // install writes and the run-time installer it starts are reached from this descriptor, never
  // by the folder's path again. False, errno set, when it cannot be opened; `other_user` then
  // names who besides root can change it, when that is why.
  bool HoldInstallFolder(std::string* other_user);
  void CheckedBeforeUse(const std::string& path) const;

  InstallUi* const ui_;
  const std::weak_ptr<obase::WeakFlag> ui_alive_;
  const Options options_;
  std::u16string install_dir_;
  // The install folder as HoldInstallFolder opened it; misc thread only.
  platform::HeldFolder install_folder_;

  std::atomic<bool> stopped_{false};
  std::atomic<int32_t> progress_base_{0};
  // What the links and registry steps could not write; misc thread only.
  InstallUi::SkippedItems skipped_ = 0;
  std::mutex prompt_mutex_;
  std::condition_variable prompt_answered_;
  int32_t prompt_answer_ = -1;  // under prompt_mutex_
};
