/*
 * Runs the installer's message loop on the calling thread, with a full flow and a one-prompt flow.
 * Init registers the thread, opens the skin and starts the UI library before it shows a window,
 * and Cleanup undoes this once the loop ends. The prompts give their answers through callbacks on
 * the same loop, and these end it with QuitSetup. The UI library holds only a raw pointer to the
 * skin archive, so the thread object owns the archive until Cleanup.
 */
#include "setup/main_thread.h"

#include <cstdlib>
#include <string>

#include "platform/resources/resources.h"
#include "setup/main/setup_data.h"
#include "setup/main/setup_log.h"
#include "setup/window/setup_prompts.h"
#include "setup/window/setup_wnd.h"
#include "ui/resources/global_registry.h"

namespace {

// Caption, system menu, sizing frame and minimise box; the form draws its own caption.
constexpr DWORD kSetupWindowStyle = 0x00CE0000;

// VOKINST_HOLD_FINISHED=1 keeps the setup window on its finished page until it is closed by hand,
// so the window tests and the main job can take its picture.
bool HoldFinishedAsked() {
  const char* hold = std::getenv("VOKINST_HOLD_FINISHED");
  // The null test comes first because a std::string cannot be built from a null pointer. "0",
  // "true" and an empty value all count as no.
  return hold && std::string(hold) == "1";
}

}  // namespace

void QuitSetup() {
  // PostQuitMessage acts on the queue of the thread that calls it, so it is posted to kThreadUI
  // instead of being called directly.
  obase::ThreadManager::PostTask(kThreadUI, [] { PostQuitMessage(0); });
}

std::unique_ptr<ui::ArchiveHandle> OpenCarriedSkin() {
  const platform::ResourceView skin =
      platform::Resources::Self().Find(kSkinResourceType, kSkinResourceId);
  if (!skin.data || skin.size == 0) return nullptr;
  std::unique_ptr<ui::ArchiveHandle> archive = ui::OpenArchiveFromMemory(skin.data, skin.size, "");
  // The registry borrows the pointer and the caller owns the archive, so the returned handle must
  // be kept until CloseCarriedSkin.
  ui::GlobalRegistry::SetSkinArchive(archive.get());
  return archive;
}

void CloseCarriedSkin(std::unique_ptr<ui::ArchiveHandle>* skin) {
  if (!*skin) return;
  // The registry lets go first, so it never points to a closed archive.
  ui::GlobalRegistry::SetSkinArchive(nullptr);
  ui::CloseArchive(*skin);
}

namespace {

// The UI thread of RunLonePrompt.
class LonePromptThread : public obase::FrameworkThread {
 public:
  explicit LonePromptThread(const SetupPrompt& prompt)
      : FrameworkThread("MainThread"), prompt_(prompt) {}

  int32_t answer() const { return answer_; }

 private:
  void Init() override {
    obase::ThreadManager::RegisterThread(kThreadUI);
    skin_archive_ = OpenCarriedSkin();
    ui::GlobalRegistry::Startup(u"res/");
    // The answer is stored before the loop is told to quit. Capturing `this` works because
    // RunLonePrompt keeps the object on its stack until the loop has returned.
    ShowSetupPrompt(nullptr, prompt_, [this](int32_t answer) {
      answer_ = answer;
      QuitSetup();
    });
  }
  void Cleanup() override {
    CloseCarriedSkin(&skin_archive_);
    obase::ThreadManager::UnregisterThread();
  }

  const SetupPrompt prompt_;
  // Stays at this value when the prompt's callback never runs.
  int32_t answer_ = kPromptClosed;
  std::unique_ptr<ui::ArchiveHandle> skin_archive_;
};

}  // namespace

int32_t RunLonePrompt(const SetupPrompt& prompt) {
  LonePromptThread thread(prompt);
  thread.RunOnCurrentThread(obase::MessageLoop::Type::kUI);
  return thread.answer();
}

MainThread::MainThread(const StartupState& state) : FrameworkThread("MainThread"), state_(state) {}

MainThread::~MainThread() = default;

void MainThread::Init() {
  obase::ThreadManager::RegisterThread(kThreadUI);
  // Does nothing on a first run, when no archive is held. If one is held, it is closed before its
  // replacement is opened.
  CloseCarriedSkin(&skin_archive_);
  skin_archive_ = OpenCarriedSkin();
  ui::GlobalRegistry::Startup(u"res/");
  if (!misc_thread_) {
    misc_thread_ = std::make_unique<MiscThread>();
    // A failed start is only logged, and the window is still shown.
    if (!misc_thread_->Start()) SETUP_LOG_ERR("the misc thread cannot be started");
  }
  // A running installer outranks a running application: with both flags set only the notice
  // appears, and no process is killed.
  if (state_.installer_running) {
    ShowRunningNotice();
  } else if (state_.app_running) {
    AskToCloseApplication();
  } else {
    ShowSetupForm();
  }
}

void MainThread::ShowRunningNotice() {
  SetupPrompt prompt;
  prompt.title_id = u"STRING_TIPS";
  prompt.content = u"STRING_SETUP_RUNNING_TIP";
  prompt.buttons = {{u"STRING_OK", false}};
  ShowSetupPrompt(nullptr, prompt, [](int32_t) { QuitSetup(); });
}

void MainThread::AskToCloseApplication() {
  SetupPrompt prompt;
  prompt.title_id = u"STRING_TIPS";
  prompt.content = u"STRING_PALVO_RUNNING_TIP";
  prompt.buttons = {{u"STRING_SETUP_STOP", true}, {u"STRING_SETUP_AG", false}};
  ShowSetupPrompt(nullptr, prompt, [this](int32_t answer) {
    // Only kPromptButton2 kills the application's processes and goes on to the form. Every other
    // answer ends the loop.
    if (answer == kPromptButton2) {
      KillAppProcesses();
      ShowSetupForm();
    } else {
      QuitSetup();
    }
  });
}

void MainThread::ShowSetupForm() {
  // The form deletes itself when its window goes.
  auto* form = new SetupForm(state_.update_mode, GetDefaultInstallDir());
  HWND hwnd =
      form->Create(nullptr, kSetupWindowCaption, kSetupWindowStyle, 0, true, RECT{0, 0, 0, 0});
  // A handle that is no longer a window means the form may already have deleted itself, so `form`
  // is not touched on this path.
  if (!hwnd || !IsWindow(hwnd)) {
    // Nothing would ever end the UI loop.
    SETUP_LOG_ERR("the setup window cannot be created");
    QuitSetup();
    return;
  }
  form->set_hold_finished(HoldFinishedAsked());
  form->CenterWindow();
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetFocus(hwnd);
  if (state_.auto_setup) {
    // Set before the click, so the set-up it starts already runs in auto mode.
    form->set_auto_mode(true);
    form->OnSetupClicked();
  }
}

void MainThread::Cleanup() {
  // The worker is stopped first, while the skin is still open and this thread is still registered.
  if (misc_thread_) {
    misc_thread_->Stop();
    misc_thread_.reset();
  }
  CloseCarriedSkin(&skin_archive_);
  obase::ThreadManager::UnregisterThread();
}
