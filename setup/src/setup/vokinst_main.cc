// The installer: start-up checks, then the UI thread with the notice, the question or the setup
// window, run on this thread until its loop ends; without a lock, a box that says why instead.
// Switches: "/vok-update=true",
// "/vok-autosetup=true"; any other argument is refused by name (status 2) before a display is
// looked for. The installer's windows need an X display: without one it says so and ends instead
// of running on the invisible headless screen.
#include <cstdio>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/utf.h"
#include "platform/known_folders/known_folders.h"
#include "platform/processes/roots_settings.h"
#include "platform/single_instance/single_instance_lock.h"
#include "setup/main_thread.h"
#include "setup/setup.h"
#include "setup/window/msg_form.h"
#include "setup/window/setup_prompts.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/util/at_exit.h"
#include "winshim/window_system.h"

namespace {

constexpr char kUsage[] =
    "usage: vokinst [/vok-update=true] [/vok-autosetup=true]\n"
    "Installs Orvale会议 for this user (as root: for every user) and starts it.\n"
    "  /vok-update=true     update an installed copy: installs at once, then starts it with\n"
    "                       /afterupdate=1\n"
    "  /vok-autosetup=true  installs into the default folder without waiting for a click\n"
    "  --help, -h           this text\n"
    "As root it installs into no folder that another user can change.\n"
    "The window needs an X display (DISPLAY, or run it under xvfb-run).\n";

// The box that tells why the installer cannot start: without a lock no second installer could
// be kept out. Not the running notice, which would send the user looking for another installer.
SetupPrompt NoLockPrompt(const std::string& why) {
  SetupPrompt prompt;
  prompt.title_id = u"STRING_TIPS";
  prompt.content_is_id = false;
  prompt.content = u"安装程序无法启动：无法取得防止两个安装程序同时运行的锁。\n" +
                   obase::UTF8ToUTF16Shown(why) + u"\n" +
                   obase::UTF8ToUTF16Shown(platform::kLockDirectoryWayOut);
  prompt.icon = MsgForm::kError;
  prompt.buttons = {{u"STRING_OK", false}};
  return prompt;
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this is the process's only thread: as root, with root's own settings alone.
  platform::TakeRootsOwnSettings();
  const std::vector<std::string> given(argv, argv + argc);
  const CommandLineCheck check = CheckCommandLine(given);
  if (check.help) {
    return common::AnswerCommandLine(common::ParsedCommandLine::kHelp, "vokinst", kUsage, "");
  }
  if (check.unknown) {
    return common::AnswerCommandLine(common::ParsedCommandLine::kWrong, "vokinst", kUsage,
                                     "unknown switch \"" + common::EscapedBytes(*check.unknown) +
                                         "\": it takes /vok-update=true and /vok-autosetup=true");
  }
  // Every argument is a switch now, plain ASCII.
  std::vector<std::u16string> args;
  for (const std::string& arg : given) args.push_back(obase::UTF8ToUTF16Shown(arg));
  // The folders decide every place the install writes: a value that cannot be used is refused
  // before any is written.
  std::string folders_problem = platform::CurrentKnownFolders()->Problem();
  if (folders_problem.empty()) folders_problem = WindowVariablesProblem();
  if (!folders_problem.empty()) {
    std::fprintf(stderr, "vokinst: %s\n", folders_problem.c_str());
    return 2;
  }
  if (!winshim::ChooseWindowSystem("x11")) {
    const std::string refusal = winshim::WindowSystemRefusal();
    if (refusal.empty()) {
      std::fputs("vokinst: no X display: set DISPLAY or run under xvfb-run\n", stderr);
      return 1;
    }
    // A display is there, but not one to show the installer on. A refused run writes nothing:
    // the log belongs to the installer that holds the lock, which this one never took.
    std::fprintf(stderr, "vokinst: no X display is opened: %s\n", refusal.c_str());
    return 1;
  }
  obase::AtExitManager at_exit;
  std::string no_lock;
  const StartupState state = PrepareSetupStartup(args, platform::DefaultLockDirectory(), &no_lock);
  if (!no_lock.empty()) {
    // Not another installer: without a lock none could be kept out. Nothing is written.
    std::fprintf(stderr,
                 "vokinst: no lock can be had to keep a second installer out: %s\nvokinst: %s\n",
                 no_lock.c_str(), platform::kLockDirectoryWayOut);
    RunLonePrompt(NoLockPrompt(no_lock));
    return 1;
  }
  // The installer that holds the lock keeps the log: this one only tells it runs.
  if (!state.installer_running) BeginSetup();
  {
    MainThread main_thread(state);
    main_thread.RunOnCurrentThread(obase::MessageLoop::Type::kUI);
  }
  FinishSetup();
  return 0;
}
