#include "setup/headless_install.h"

#include <memory>

#include "setup/main/setup_data.h"
#include "setup/main/setup_log.h"
#include "setup/misc_thread.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/thread/framework_thread.h"

HeadlessUiThread::HeadlessUiThread() : obase::FrameworkThread("MainThread") {}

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
  answer(on_prompt_ ? on_prompt_(text, path) : 0);
}

void HeadlessInstallUi::OnSetupFinished(const std::u16string& text, uint32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  code_ = code;
  text_ = text;
  finished_changed_.notify_all();
}

uint32_t HeadlessInstallUi::WaitFinished(std::u16string* text) {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_changed_.wait(lock, [this] { return finished_; });
  if (text) *text = text_;
  return code_;
}

uint32_t RunHeadlessInstall(const HeadlessInstallOptions& options, HeadlessInstallUi* ui,
                            std::u16string* text) {
  HeadlessUiThread ui_thread;
  MiscThread misc_thread;
  if (!ui_thread.Start() || !misc_thread.Start()) {
    SETUP_LOG_ERR("headless install: threads cannot be started");
    if (text) text->clear();
    return 1;
  }
  const std::u16string dir =
      options.install_dir.empty() ? GetDefaultInstallDir() : options.install_dir;
  auto session = InstallSession::Create(ui, ui->GetWeakFlag(), options.session);
  obase::ThreadManager::PostTask(kThreadUI, [session, dir] { session->Start(dir); });
  const uint32_t code = ui->WaitFinished(text);
  if (code == 0 && options.start_application) {
    SETUP_LOG_APP("last_setup_path: %s", obase::UTF16ToUTF8(session->install_dir()).c_str());
    start_run(options.update_mode ? u"/afterupdate=1" : u"");
  }
  session->Stop();
  misc_thread.Stop();
  ui_thread.Stop();
  return code;
}
