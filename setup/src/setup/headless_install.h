#pragma once

// An install without a window: the installer's two threads and the install steps, with progress
// and prompts handed to plain functions. Used by the headless installer and by tests.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "setup/window/install_session.h"
#include "setup/window/install_ui.h"
#include "setup_base/callback/support_weak_callback.h"
#include "setup_base/thread/framework_thread.h"

// Thread 1 of an install without windows: a plain loop registered as the UI thread.
class HeadlessUiThread : public obase::FrameworkThread {
 public:
  HeadlessUiThread();
  ~HeadlessUiThread() override;

 private:
  void Init() override;
  void Cleanup() override;
};

class HeadlessInstallUi : public InstallUi, public obase::SupportWeakCallback {
 public:
  // Returns a MsgBoxRet answer for a prompt (text, path).
  using PromptHandler =
      std::function<int32_t(const std::u16string& text, const std::u16string& path)>;

  HeadlessInstallUi(std::function<void(uint32_t)> on_progress, PromptHandler on_prompt);

  void OnProgress(uint32_t percent) override;
  void ShowRetryPrompt(const std::u16string& text, const std::u16string& path,
                       const std::u16string& second_line, PromptAnswer answer) override;
  void OnSetupFinished(const std::u16string& text, uint32_t code) override;

  // Waits until the install has finished; its code and text.
  uint32_t WaitFinished(std::u16string* text);

 private:
  std::function<void(uint32_t)> on_progress_;
  PromptHandler on_prompt_;
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
  uint32_t code_ = 0;
  std::u16string text_;
};

struct HeadlessInstallOptions {
  // The install folder; the default one (an earlier install's, else the program folder's) when
  // empty.
  std::u16string install_dir;
  // Starts the application with "/afterupdate=1" once installed.
  bool update_mode = false;
  bool start_application = true;
  InstallSession::Options session;
};

// Runs one install on a UI thread and the misc thread of their own, returns when it has
// finished: 0, or the failure's code (text in `text`).
uint32_t RunHeadlessInstall(const HeadlessInstallOptions& options, HeadlessInstallUi* ui,
                            std::u16string* text);
