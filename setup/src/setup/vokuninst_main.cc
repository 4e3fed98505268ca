// The uninstaller the package carries as "uninstall.exe" (the name the menu's entry and the
// Uninstall key give): removes the install in its own folder and prints what it did. The menu's
// entry starts it with "--message-box", so a user who started it there, without a terminal, is
// told in the installer's message box as well.
//   uninstall.exe [--message-box] [--help]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/path_query.h"
#include "common/utf.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/known_folders/known_folders.h"
#include "platform/processes/roots_settings.h"
#include "setup/main/setup_data.h"
#include "setup/main_thread.h"
#include "setup/uninstall.h"
#include "setup/window/msg_form.h"
#include "setup/window/setup_prompts.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/util/at_exit.h"
#include "winshim/window_system.h"

namespace {

// The package's files, as the build packed them.
const std::vector<std::string>& PackageFiles() {
  static const std::vector<std::string> files = {
#include "setup/package_files.inc"
  };
  return files;
}

constexpr char kUsage[] =
    "usage: uninstall.exe [--message-box] [--help]\n"
    "Removes Orvale会议 installed in this program's folder: its files, its menu and desktop\n"
    "entries, its URL handler, its registry keys and the data it keeps for you. What another\n"
    "user holds at one of their places is left (\"left\", status 4).\n"
    "  --message-box  also tell what was done in a message box (needs an X display; the menu's\n"
    "                 entry starts it so)\n"
    "  --help, -h     this text\n";

// The box that tells the outcome.
SetupPrompt OutcomePrompt(const UninstallResult& result, const std::string& folder) {
  SetupPrompt prompt;
  prompt.title_id = u"STRING_TIPS";
  prompt.content_is_id = false;
  prompt.path_text = obase::UTF8ToUTF16Shown(common::EscapedBytes(folder));
  prompt.buttons = {{u"STRING_OK", false}};
  if (result.code == kUninstallNotAnInstallFolder) {
    prompt.content = kNotAnInstallFolderText;
    prompt.icon = MsgForm::kError;
  } else if (result.code != 0) {
    prompt.content = kApplicationRunningText;
    prompt.icon = MsgForm::kWarning;
  } else {
    prompt.content = kUninstalledText;
    prompt.icon = result.left.empty() ? MsgForm::kOk : MsgForm::kWarning;
    const auto list = [&prompt](const char16_t* title, const std::vector<std::string>& lines) {
      if (lines.empty()) return;
      if (!prompt.second_content.empty()) prompt.second_content += u"\n";
      prompt.second_content += title;
      for (const std::string& line : lines)
        prompt.second_content += u"\n" + obase::UTF8ToUTF16Shown(line);
    };
    list(kKeptText, result.kept);
    list(kLeftText, result.left);
  }
  return prompt;
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this is the process's only thread: as root, with root's own settings alone.
  platform::TakeRootsOwnSettings();
  bool message_box = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (obase::UTF8ToUTF16(argv[i]) == kUninstallMessageBoxOption) {
      message_box = true;
      continue;
    }
    std::fprintf(stderr, "uninstall.exe: unknown argument \"%s\"\n%s",
                 common::EscapedBytes(argv[i]).c_str(), kUsage);
    return 2;
  }
  // The folders decide which menu, links and keys are removed: a value that cannot be used is
  // refused first.
  const std::string folders_problem = platform::CurrentKnownFolders()->Problem();
  if (!folders_problem.empty()) {
    std::fprintf(stderr, "uninstall.exe: %s\n", folders_problem.c_str());
    return 2;
  }
  obase::AtExitManager at_exit;
  const std::optional<std::string> self = common::ReadLinkTarget("/proc/self/exe");
  if (!self || self->empty()) {
    std::fputs("uninstall.exe: cannot tell where it is installed\n", stderr);
    return 1;
  }
  const std::string folder = platform::DirectoryOf(*self);
  // The install's folder as the installer wrote it, UTF-8 text: one renamed to a name that is not
  // is refused by name, never taken as no folder.
  const std::optional<std::u16string> folder_text = obase::UTF8ToUTF16(folder + "/");
  if (!folder_text) {
    std::fprintf(stderr,
                 "uninstall.exe: its folder %s is not UTF-8 text, which the install's lists, links "
                 "and registry name it in; give it back its name to uninstall\n",
                 common::EscapedBytes(folder).c_str());
    return 1;
  }
  const UninstallResult result = Uninstall(*folder_text, PackageFiles());
  if (result.code != 0) {
    std::fprintf(stderr, "uninstall.exe: %s\n", result.error.c_str());
  } else {
    for (const std::string& removed : result.removed) std::printf("removed %s\n", removed.c_str());
    for (const std::string& kept : result.kept) std::printf("kept %s\n", kept.c_str());
    for (const std::string& left : result.left) std::printf("left %s\n", left.c_str());
    std::printf("Orvale会议 is uninstalled from %s\n", folder.c_str());
  }
  std::fflush(stdout);
  if (message_box) {
    if (winshim::ChooseWindowSystem("x11")) {
      RunLonePrompt(OutcomePrompt(result, folder));
    } else {
      const std::string refusal = winshim::WindowSystemRefusal();
      std::fprintf(stderr, "uninstall.exe: no X display for the message box%s%s\n",
                   refusal.empty() ? "" : ": ", refusal.c_str());
    }
  }
  if (result.code != 0) return 1;
  return result.left.empty() ? 0 : kUninstallLeftOthers;
}
