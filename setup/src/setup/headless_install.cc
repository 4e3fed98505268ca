/*
 * Runs an install by handing the install session a HeadlessInstallUi, which answers its prompts
 * and receives its result. RunHeadlessInstall starts the two threads, posts the session's start to
 * the UI thread and blocks in WaitFinished until OnSetupFinished brings the code. The state the
 * callbacks leave behind is kept under one mutex, so the getters can be called from another
 * thread.
 */
#include "setup/headless_install.h"

#include <memory>

#include "setup/main/setup_data.h"
#include "setup/main/setup_log.h"
#include "setup/misc_thread.h"
#include "setup/window/install_path.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/thread/framework_thread.h"

HeadlessUiThread::HeadlessUiThread() : obase::FrameworkThread("MainThread") {}

// Stopping here, while the object is still a HeadlessUiThread, lets the thread's end reach the
// Cleanup() override; in the base destructor a virtual call no longer would.
HeadlessUiThread::~HeadlessUiThread() { Stop(); }

void HeadlessUiThread::Init() { obase::ThreadManager::RegisterThread(kThreadUI); }

void HeadlessUiThread::Cleanup() { obase::ThreadManager::UnregisterThread(); }

HeadlessInstallUi::HeadlessInstallUi(std::function<void(uint32_t)> on_progress,
                                     PromptHandler on_prompt)
    : on_progress_(std::move(on_progress)), on_prompt_(std::move(on_prompt)) {}

void HeadlessInstallUi::OnProgress(uint32_t percent) {
  if (on_progress_) on_progress_(percent);
}

void HeadlessInstallUi::ShowRetryPrompt(const std::u16string& text, const std::u16string& path,
                                        const std::u16string&, PromptAnswer answer) {
  HeadlessPrompt prompt{text, path, 0};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A path not seen before is entered with 0.
    prompt.retries = retries_[path];
  }
  int32_t given = InstallUi::kAnswerStop;
  // With a limit of 3, prompts that find 0, 1 or 2 earlier retries go to the handler; the fourth
  // prompt for the same path is answered with stop unasked.
  if (prompt.retries < kMaxRetriesPerFile) {
    // The mutex is not held here, so the handler may take its time or call the getters, which lock
    // it themselves.
    given = on_prompt_ ? on_prompt_(text, path) : 0;
  } else {
    SETUP_LOG_ERR("%s retried %d times, the install stops", obase::UTF16ToUTF8(path).c_str(),
                  prompt.retries);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (given == InstallUi::kAnswerRetry) {
      ++retries_[path];
    } else if (given == InstallUi::kAnswerIgnore) {
      skipped_.push_back(prompt);
    } else {
      stopped_at_ = prompt;
    }
  }
  // Called last and unlocked, so the outcome is already recorded when the install goes on.
  answer(given);
}

void HeadlessInstallUi::OnSetupFinished(const std::u16string& text, uint32_t code,
                                        SkippedItems skipped) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  code_ = code;
  text_ = text;
  skipped_items_ = skipped;
  finished_changed_.notify_all();
}

uint32_t HeadlessInstallUi::WaitFinished(std::u16string* text) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The flag covers a finish that came before the wait as well as spurious wake-ups. It is not set
  // back, so one object serves one install.
  finished_changed_.wait(lock, [this] { return finished_; });
  if (text) *text = text_;
  return code_;
}

std::vector<HeadlessPrompt> HeadlessInstallUi::skipped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return skipped_;
}

std::optional<HeadlessPrompt> HeadlessInstallUi::stopped_at() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_at_;
}

InstallUi::SkippedItems HeadlessInstallUi::skipped_items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return skipped_items_;
}

HeadlessInstallResult RunHeadlessInstall(const HeadlessInstallOptions& options,
                                         HeadlessInstallUi* ui) {
  HeadlessInstallResult result;
  HeadlessUiThread ui_thread;
  MiscThread misc_thread;
  // If only one thread started, the destructors end it on the early return.
  if (!ui_thread.Start() || !misc_thread.Start()) {
    SETUP_LOG_ERR("headless install: threads cannot be started");
    result.code = 1;
    return result;
  }
  result.install_dir =
      InstallFolderFor(options.install_dir.empty() ? GetDefaultInstallDir() : options.install_dir);
  auto session = InstallSession::Create(ui, ui->GetWeakFlag(), options.session);
  const std::u16string dir = result.install_dir;
  // The task runs later on another thread, so it takes its own copies of the session and the
  // folder.
  obase::ThreadManager::PostTask(kThreadUI, [session, dir] { session->Start(dir); });
  result.code = ui->WaitFinished(&result.text);
  // A failed start leaves the code at 0; its reason goes into not_started alone.
  if (result.code == 0 && options.start_application) {
    SETUP_LOG_APP("last_setup_path: %s", obase::UTF16ToUTF8(session->install_dir()).c_str());
    result.not_started = start_run(options.update_mode ? u"/afterupdate=1" : u"");
  }
  session->Stop();
  misc_thread.Stop();
  ui_thread.Stop();
  return result;
}
