#pragma once

// The installer's UI thread (1), run on the entry thread: opens the skin the program carries,
// starts the UI library and the misc thread (2), then shows exactly one of the running-installer
// notice, the running-application question or the setup window.

#include <memory>

#include "setup/misc_thread.h"
#include "setup/setup.h"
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
  void OpenSkinArchive();
  void ShowRunningNotice();
  void AskToCloseApplication();

  const StartupState state_;
  std::unique_ptr<MiscThread> misc_thread_;
  std::unique_ptr<ui::ArchiveHandle> skin_archive_;
};

// Ends the UI loop of thread 1.
void QuitSetup();
