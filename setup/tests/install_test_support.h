#pragma once

// Shared pieces of the install-step tests: payloads made by the real 7z tool or by hand, a look
// at everything under a folder, and installs run headless into a temp folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/resources/resources.h"
#include "setup/headless_install.h"
#include "setup_base/log/log.h"
#include "setup_base/util/at_exit.h"
#include "setup_test_support.h"
#include "seven_zip_writer.h"
#include "testing/program_lookup.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace setup_test {

// The run-time installer an install starts runs on its own, after the install, and leaves a note
// in the install folder (`folder`, ending in "/") once it has run: whoever removes or reuses that
// folder waits for the note first, or the late note lands in the folder being removed. Started
// apart from the install, on a busy machine it may come long after; the bound only guards a hang.
inline bool WaitForRuntimeInstaller(const std::string& folder) {
  return ov_testing::WaitUntil(
      [&] { return std::filesystem::exists(folder + "vc_redist.started"); },
      std::chrono::minutes(5));
}

// The 7z tool the build packed the payload with.
inline std::string SevenZipTool() {
  const char* configured = std::getenv("OV_7Z");
  if (configured && *configured) return configured;
  return ov_testing::FindProgram("7z");
}

// Packs the folder "release" below `tree` into `archive` with the given switches.
inline bool Pack7z(const std::string& tree, const std::string& archive,
                   const std::string& switches) {
  const std::string command = "cd '" + tree + "' && '" + SevenZipTool() + "' a -bd -bso0 -bsp0 " +
                              switches + " '" + archive + "' release";
  return std::system(command.c_str()) == 0;
}

// Every path below `root` (relative) with its contents ("<dir>" for folders, "-> target" for
// links), except below the given top-level names.
inline std::map<std::string, std::string> TreeSnapshot(const std::string& root,
                                                       const std::vector<std::string>& skip = {}) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> snapshot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    const std::string top = relative.substr(0, relative.find('/'));
    if (std::find(skip.begin(), skip.end(), top) != skip.end()) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      snapshot[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      snapshot[relative] = "<dir>";
    } else {
      snapshot[relative] = ov_testing::FileContents(it->path().string());
    }
  }
  return snapshot;
}

inline constexpr char kRuntimeScript[] = "#!/bin/sh\nexit 0\n";

// A hand-made payload: a run-time installer first, then `entries`.
inline std::string PayloadOf(std::vector<HandMadeEntry> entries) {
  entries.insert(entries.begin(),
                 HandMadeEntry{u"release/vc_redist.x86.exe", kRuntimeScript, S_IFREG | 0755});
  return HandMade7z::Build(entries);
}

inline std::string PayloadTree() {
  return std::string(std::getenv("OV_TEST_SOURCE_DIR")) + "/setup/tests/payload";
}

struct Outcome {
  uint32_t code = 0;
  std::u16string text;
  std::u16string install_dir;
  std::vector<HeadlessPrompt> skipped;
  std::optional<HeadlessPrompt> stopped_at;
  InstallUi::SkippedItems skipped_items = 0;
  std::vector<uint32_t> progress;
  std::vector<std::u16string> prompts;
  int pauses = 0;
  int kills = 0;
};

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    obase::Log_Impl* log = obase::Log_Impl::GetInstance();
    log->SetLogDir(U16(dir_.Child("log") + "/").c_str());
    log->SetFilePrefix(u"vokinst_log");
    log->AddFlags(obase::kLogFixedFileName);
    log->SetLevel(obase::LV_APP);
    fs::create_directories(dir_.Child("log"));
    fs::create_directories(dir_.Child("outside"));
    ov_testing::WriteFile(dir_.Child("outside/canary.txt"), "canary");
  }
  void TearDown() override { obase::Log_Impl::GetInstance()->SetLogDir(u""); }

  // The folder the installs go into: named as every install folder is.
  std::string Inst() const { return dir_.Child("inst/VOK_ROVORIV") + "/"; }
  std::string Log() const { return ov_testing::FileContents(dir_.Child("log/vokinst_log.txt")); }
  // Everything the install may not touch: the whole temp folder but the install folder, the
  // homes (menu, desktop, registry) and the log.
  std::map<std::string, std::string> Outside(std::vector<std::string> skip = {}) const {
    for (const char* name : {"inst", "home", "sys", "log"}) skip.push_back(name);
    return setup_test::TreeSnapshot(dir_.path(), skip);
  }

  // Installs `payload` (the program's own when null) into `install_dir` (Inst() when empty),
  // answering prompts with `prompt` (stop when empty).
  Outcome Install(const std::string* payload, HeadlessInstallUi::PromptHandler prompt = nullptr,
                  const std::string& install_dir = "") {
    Outcome outcome;
    std::atomic<int> pauses{0};
    HeadlessInstallOptions options;
    options.install_dir = U16(install_dir.empty() ? Inst() : install_dir);
    options.start_application = false;
    if (payload) {
      options.session.payload = [payload] {
        return platform::ResourceView{reinterpret_cast<const uint8_t*>(payload->data()),
                                      payload->size()};
      };
    }
    options.session.sleep = [&pauses](std::chrono::milliseconds) { ++pauses; };
    // Other tests' stand-ins of the application may run beside this one.
    std::atomic<int> kills{0};
    options.session.kill_app = [&kills] { ++kills; };
    options.session.open_error = open_error_;
    options.session.checked_before_use = checked_before_use_;
    HeadlessInstallUi ui([&](uint32_t percent) { outcome.progress.push_back(percent); },
                         [&](const std::u16string& text, const std::u16string& path) {
                           outcome.prompts.push_back(text);
                           return prompt ? prompt(text, path) : 1;
                         });
    const HeadlessInstallResult result = RunHeadlessInstall(options, &ui);
    outcome.code = result.code;
    outcome.text = result.text;
    outcome.install_dir = result.install_dir;
    outcome.skipped = ui.skipped();
    outcome.stopped_at = ui.stopped_at();
    outcome.skipped_items = ui.skipped_items();
    outcome.pauses = pauses;
    outcome.kills = kills;
    return outcome;
  }

  obase::AtExitManager at_exit_;
  // Fails the opening of a target file (InstallSession::Options::open_error); none when empty.
  std::function<int(const std::string& path)> open_error_;
  // Called between the install's check of what it uses and the use
  // (InstallSession::Options::checked_before_use); nothing when empty.
  std::function<void(const std::string& path)> checked_before_use_;
  ov_testing::TempDir dir_;
  ScopedInstallScope scope_{dir_.path(), false};
};

}  // namespace setup_test
