#pragma once

// An install without a window: the installer's two threads and the install steps, with progress
// and prompts handed to plain functions. Used by the headless installer and by tests.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// A prompt of the install and how it was settled.
struct HeadlessPrompt {
  std::u16string text;
  std::u16string path;
  // Retries answered for this file before.
  int32_t retries = 0;
};

class HeadlessInstallUi : public InstallUi, public obase::SupportWeakCallback {
 public:
  // Returns a MsgBoxRet answer for a prompt (text, path).
  using PromptHandler =
      std::function<int32_t(const std::u16string& text, const std::u16string& path)>;

  // Nobody waits at a headless install: once a file was retried this often and is asked about
  // again, the install stops there instead, as when the answer is stop.
  static constexpr int32_t kMaxRetriesPerFile = 3;

  HeadlessInstallUi(std::function<void(uint32_t)> on_progress, PromptHandler on_prompt);

  void OnProgress(uint32_t percent) override;
  void ShowRetryPrompt(const std::u16string& text, const std::u16string& path,
                       const std::u16string& second_line, PromptAnswer answer) override;
  void OnSetupFinished(const std::u16string& text, uint32_t code, SkippedItems skipped) override;

  // Waits until the install has finished; its code and text.
  uint32_t WaitFinished(std::u16string* text);

  // Once finished: the files the prompts let the install go on without, in order.
  std::vector<HeadlessPrompt> skipped() const;
  // Once finished: the file whose prompt stopped the install (answered stop or closed, or
  // retried kMaxRetriesPerFile times).
  std::optional<HeadlessPrompt> stopped_at() const;
  // Once finished: what an install that ended well could not write after its files.
  SkippedItems skipped_items() const;

 private:
  std::function<void(uint32_t)> on_progress_;
  PromptHandler on_prompt_;
  mutable std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
  uint32_t code_ = 0;
  std::u16string text_;
  SkippedItems skipped_items_ = 0;
  std::map<std::u16string, int32_t> retries_;  // by path
  std::vector<HeadlessPrompt> skipped_;
  std::optional<HeadlessPrompt> stopped_at_;
};

struct HeadlessInstallOptions {
  // The folder as the user names it: the install goes into InstallFolderFor of it, as in the
  // window. The default one (an earlier install's, else the program folder's) when empty.
  std::u16string install_dir;
  // Starts the application with "/afterupdate=1" once installed.
  bool update_mode = false;
  bool start_application = true;
  InstallSession::Options session;
};

struct HeadlessInstallResult {
  // 0, or the failure's code (and text, empty when a prompt's answer stopped the install).
  uint32_t code = 0;
  std::u16string text;
  // The folder installed into.
  std::u16string install_dir;
  // Why the application was not started after a good install; empty when it was or was not to
  // be started.
  std::string not_started;
};

// Runs one install on a UI thread and the misc thread of their own, returns when it has
// finished.
HeadlessInstallResult RunHeadlessInstall(const HeadlessInstallOptions& options,
                                         HeadlessInstallUi* ui);
