#pragma once

// The installer's UI thread (1), run on the entry thread: opens the skin the program carries,
// starts the UI library and the misc thread (2), then shows exactly one of the running-installer
// notice, the running-application question or the setup window.

#include <memory>

#include "setup/misc_thread.h"
#include "setup/setup.h"
#include "setup/window/setup_prompts.h"
#include "setup_base/thread/framework_thread.h"
#include "ui/resources/unzip.h"

// The skin resource.
inline constexpr char kSkinResourceType[] = "ZIP";
inline constexpr uint32_t kSkinResourceId = 133;
inline constexpr char16_t kSetupWindowCaption[] = u"Orvale会议安装程序";

class SetupForm;

class MainThread : public obase::FrameworkThread {
 public:
  explicit MainThread(const StartupState& state);
  ~MainThread() override;

  // Creates and shows the setup window; when it cannot be made the UI loop ends.
  void ShowSetupForm();

 private:
  void Init() override;
  void Cleanup() override;
  void ShowRunningNotice();
  void AskToCloseApplication();

  const StartupState state_;
  std::unique_ptr<MiscThread> misc_thread_;
  std::unique_ptr<ui::ArchiveHandle> skin_archive_;
};

// Ends the UI loop of thread 1.
void QuitSetup();

// Opens the skin the program carries (resource "ZIP" 133) for the UI library; null without one,
// and the UI library then reads its files from disk. CloseCarriedSkin once the UI is gone.
std::unique_ptr<ui::ArchiveHandle> OpenCarriedSkin();
void CloseCarriedSkin(std::unique_ptr<ui::ArchiveHandle>* skin);

// Runs a UI thread (1) on the calling thread that shows `prompt` alone, as the installer shows
// its questions, and returns the answer once the box is gone (kPromptClosed when it could not be
// shown). For a program that has nothing but this box to show.
int32_t RunLonePrompt(const SetupPrompt& prompt);
