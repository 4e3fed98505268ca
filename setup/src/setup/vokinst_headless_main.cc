// The installer without a window: installs the product payload it carries (the one vokinst
// carries) into the given (or default) folder, printing progress, and answers every prompt the
// same way. `vokinst-headless --help` lists the flags.
//   vokinst-headless [--dir FOLDER] [--update] [--on-prompt=stop|retry|ignore]
//                    [--no-start] [--payload FILE]

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/command_line.h"
#include "common/file_read.h"
#include "common/utf.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/disk_space.h"
#include "platform/known_folders/known_folders.h"
#include "platform/processes/roots_settings.h"
#include "platform/single_instance/single_instance_lock.h"
#include "setup/headless_install.h"
#include "setup/main/setup_data.h"
#include "setup/setup.h"
#include "setup/window/install_path.h"
#include "setup/window/install_session.h"
#include "setup/window/payload_archive.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/util/at_exit.h"

namespace {

constexpr char kUsage[] =
    "usage: vokinst-headless [--dir FOLDER] [--update] [--on-prompt=stop|retry|ignore]\n"
    "                        [--no-start] [--payload FILE]\n"
    "Installs Orvale会议 without a window, printing its progress, and starts it.\n"
    "\n"
    "  --dir FOLDER        install into FOLDER/VOK_ROVORIV, or into FOLDER when its name is\n"
    "                      VOK_ROVORIV already (default: an earlier install's folder, else\n"
    "                      Orvale/VOK_ROVORIV in the programs folder)\n"
    "  --update            update an installed copy: start it with /afterupdate=1\n"
    "  --on-prompt=ANSWER  how to answer every question about a file that cannot be written:\n"
    "                      stop (the default), retry (at most 3 times a file, then stop) or\n"
    "                      ignore (go on without the file); --on-prompt ANSWER as well\n"
    "  --no-start          do not start the application once installed\n"
    "  --payload FILE      install this 7z archive instead of the product the program carries\n"
    "  --help, -h          this text\n"
    "\n"
    "Progress goes to stdout, ending with \"finished 0\" for a clean install; questions and\n"
    "failures go to stderr. Exit status: 0 when installed, 1 when the install failed, 2 for a\n"
    "wrong command line or a folder that cannot be used, 3 when another installer is running,\n"
    "4 when installed without what the last line names (files skipped by --on-prompt=ignore,\n"
    "links, the URL handler or registry entries that could not be written), 5 when no lock can\n"
    "be had to keep a second installer out (VOKINST_LOCK_DIR may name a private folder of yours\n"
    "for it).\n"
    "As root it installs into no folder that another user can change (the folder, one above it\n"
    "or a link on the way): that user could swap the files it writes and then runs.\n";

struct Arguments {
  HeadlessInstallOptions options;
  int32_t prompt_answer = 1;  // stop
  std::string payload_file;
};

using Parsed = common::ParsedCommandLine;

// The message box answer --on-prompt names, 0 for none.
int32_t PromptAnswer(const std::string& answer) {
  if (answer == "stop") return 1;
  if (answer == "retry") return 2;
  if (answer == "ignore") return 4;
  return 0;
}

// Fills `arguments`; on a wrong command line `error` says what is wrong.
Parsed ParseArguments(int argc, char** argv, Arguments* arguments, std::string* error) {
  const std::string prompt_flag = "--on-prompt=";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (common::IsHelpFlag(arg)) return Parsed::kHelp;
    if (arg == "--update") {
      arguments->options.update_mode = true;
    } else if (arg == "--no-start") {
      arguments->options.start_application = false;
    } else if (arg.rfind(prompt_flag, 0) == 0 || arg == "--on-prompt") {
      // "--on-prompt=retry" or, as scripts write it too, "--on-prompt retry".
      std::string answer = arg.substr(std::min(arg.size(), prompt_flag.size()));
      if (arg == "--on-prompt" && !common::TakeFlagValue(argc, argv, &i, &answer, error))
        return Parsed::kWrong;
      arguments->prompt_answer = PromptAnswer(answer);
      if (arguments->prompt_answer == 0) {
        *error =
            "--on-prompt takes stop, retry or ignore, not \"" + common::EscapedBytes(answer) + "\"";
        return Parsed::kWrong;
      }
    } else if (arg != "--dir" && arg != "--payload") {
      *error = "unknown flag \"" + common::EscapedBytes(arg) + "\"";
      return Parsed::kWrong;
    } else {
      std::string value;
      if (!common::TakeFlagValue(argc, argv, &i, &value, error)) return Parsed::kWrong;
      if (arg == "--dir") {
        // Kept as text in the install's lists, links and registry: a name that is not UTF-8 is
        // refused by name, never taken as no folder (the default one).
        const std::optional<std::u16string> dir = obase::UTF8ToUTF16(value);
        if (!dir) {
          *error = "--dir \"" + common::EscapedBytes(value) +
                   "\" is not UTF-8 text, which the installer keeps its folders as (its lists, "
                   "links and registry); name a folder whose name is UTF-8";
          return Parsed::kWrong;
        }
        arguments->options.install_dir = *dir;
      } else {
        arguments->payload_file = value;
      }
    }
  }
  return Parsed::kRun;
}

constexpr int kExitInstalled = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;  // a wrong command line, or a folder that cannot be used
constexpr int kExitInstallerRunning = 3;
constexpr int kExitInstalledWithout = 4;
constexpr int kExitNoLock = 5;

// The payload is held whole in memory, as the one the program carries.
constexpr size_t kMaxPayloadFileBytes = size_t{1} << 31;

std::string U8(const std::u16string& text) { return obase::UTF16ToUTF8(text); }

// A path as a message names it, byte for byte.
std::string Shown(const std::u16string& path) { return common::EscapedBytes(U8(path)); }
std::string Shown(const std::string& path) { return common::EscapedBytes(path); }

// Why the folder check refuses `folder`, for the terminal.
std::string FolderProblem(const std::u16string& error, const std::u16string& folder) {
  if (error == kRelativePathText) return "is not an absolute path";
  if (error == kInvalidPathText) return "holds one of : * ? \" < > |";
  if (error == kOtherUserPathText)
    return "can be changed by another user: " + OtherUserControlOfInstallFolder(folder);
  if (error == kNotWritablePathText) return "cannot be written";
  return "cannot be used";
}

// What the window's text at the end of a failed install says, in English for the terminal, with
// the window's own text after it: "<meaning> (<text>)".
std::string FailureDescribed(const std::u16string& text) {
  const struct {
    const char16_t* text;
    const char* meaning;
  } meanings[] = {
      {kUnzipFailedText, "the payload cannot be unpacked"},
      {kVcRedistMissingText, "the run-time installer is missing"},
      {kVcRedistFailedText, "the run-time installer failed"},
      {kRelativePathText, "the install folder is not an absolute path"},
      {kNotWritablePathText, "the install folder cannot be written"},
      {kOtherUserPathText, "the install folder can be changed by another user"},
  };
  for (const auto& known : meanings) {
    if (text == known.text) return std::string(known.meaning) + " (" + U8(text) + ")";
  }
  return U8(text);
}

// Removes the folders below `kept` on the way to `folder` that are empty.
void RemoveEmptyFoldersBelow(std::string folder, const std::string& kept) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  while (folder.size() > kept.size() && folder.compare(0, kept.size(), kept) == 0 &&
         rmdir(folder.c_str()) == 0) {
    folder = platform::DirectoryOf(folder);
  }
}

// Makes the install folder as the install would, so that one which cannot be made is refused by
// its reason and its free space is that of its own file system; what was made for a folder
// refused for its space goes again. Why it cannot be used, empty when it can. `existing` is the
// part of its path that was there before: what lies below it was made for this install.
std::string PrepareInstallFolder(const std::u16string& folder, const std::string& existing) {
  const std::string path = U8(folder);
  std::string other_user;
  if (!MakeInstallFolder(folder, &other_user)) {
    if (!other_user.empty()) return "can be changed by another user: " + other_user;
    return std::string("cannot be created: ") + std::strerror(errno);
  }
  const double free = GetDiskFreeMegabytes(folder);
  if (InstallPathError(folder, free) != kNoSpaceText) return "";
  RemoveEmptyFoldersBelow(path, existing);
  char text[96];
  std::snprintf(text, sizeof(text), "has less than 30 MiB free (%.1f MiB)", free);
  return text;
}

// What a question says, in English for the terminal.
const char* PromptMeaning(const std::u16string& text) {
  if (text == kFileLockedText) return "in use";
  if (text == kFolderInFilePlaceText) return "a folder is in its place";
  return "cannot be written";
}

// "<path> (<meaning>: <question>)".
std::string Described(const HeadlessPrompt& prompt) {
  return Shown(prompt.path) + " (" + PromptMeaning(prompt.text) + ": " + U8(prompt.text) + ")";
}

// The files the prompts let the install go without: "<file>" or "<n> files: <file>, <file>".
std::string SkippedFilesText(const std::vector<HeadlessPrompt>& skipped) {
  std::string text =
      skipped.size() == 1 ? std::string() : std::to_string(skipped.size()) + " files: ";
  for (size_t i = 0; i < skipped.size(); ++i) text += (i ? ", " : "") + Described(skipped[i]);
  return text;
}

// Whether the install ended well but without something a user would miss.
bool InstalledWithout(const HeadlessInstallUi& ui) {
  return !ui.skipped().empty() || ui.skipped_items() != 0;
}

// What the last line says beyond the code: the failure's text, else where the install stopped,
// and what it went on without: the links and entries it could not write, then the files.
std::string OutcomeText(const HeadlessInstallResult& result, const HeadlessInstallUi& ui) {
  std::string text = FailureDescribed(result.text);
  const std::optional<HeadlessPrompt> stopped = ui.stopped_at();
  if (text.empty() && stopped) {
    text = "stopped at " + Described(*stopped);
    if (stopped->retries >= HeadlessInstallUi::kMaxRetriesPerFile)
      text += ", given up after " + std::to_string(stopped->retries) + " retries";
  }
  if (InstalledWithout(ui)) {
    const std::string items = SkippedItemsText(ui.skipped_items());
    const std::vector<HeadlessPrompt> files = ui.skipped();
    if (!text.empty()) text += "; ";
    text += "installed without " + items;
    if (!items.empty() && !files.empty()) text += " and ";
    if (!files.empty()) text += SkippedFilesText(files);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this is the process's only thread: as root, with root's own settings alone.
  platform::TakeRootsOwnSettings();
  Arguments arguments;
  std::string error;
  const Parsed parsed = ParseArguments(argc, argv, &arguments, &error);
  const int status = common::AnswerCommandLine(parsed, "vokinst-headless", kUsage, error);
  if (status >= 0) return status;
  obase::AtExitManager at_exit;
  HeadlessInstallOptions& options = arguments.options;
  const int32_t prompt_answer = arguments.prompt_answer;
  const std::string& payload_file = arguments.payload_file;
  // The folders decide every place the install writes: a value that cannot be used is refused
  // before any is written.
  const std::string folders_problem = platform::CurrentKnownFolders()->Problem();
  if (!folders_problem.empty()) {
    std::fprintf(stderr, "vokinst-headless: %s\n", folders_problem.c_str());
    return kExitRefused;
  }
  auto payload = std::make_shared<std::string>();
  if (!payload_file.empty()) {
    std::string why;
    if (!common::ReadNamedFile(payload_file, kMaxPayloadFileBytes, payload.get(), &why)) {
      std::fprintf(stderr, "vokinst-headless: cannot read the payload %s: %s\n",
                   Shown(payload_file).c_str(), why.c_str());
      return kExitRefused;
    }
    // Its headers are read before anything is made for it.
    int32_t code = kPayloadOk;
    if (CountPayloadEntries(reinterpret_cast<const uint8_t*>(payload->data()), payload->size(),
                            &code, &why) < 0) {
      std::fprintf(stderr,
                   "vokinst-headless: the payload %s is no 7z archive that can be read: %s\n",
                   Shown(payload_file).c_str(), why.c_str());
      return kExitRefused;
    }
    options.session.payload = [payload] {
      return platform::ResourceView{reinterpret_cast<const uint8_t*>(payload->data()),
                                    payload->size()};
    };
  }
  // The folder the install goes into, by the window's rule; checked before anything is written.
  options.install_dir =
      InstallFolderFor(options.install_dir.empty() ? GetDefaultInstallDir() : options.install_dir);
  const std::u16string path_error = InstallPathError(options.install_dir, kMinimumFreeMegabytes);
  if (!path_error.empty()) {
    std::fprintf(stderr, "vokinst-headless: the install folder %s %s\n",
                 Shown(options.install_dir).c_str(),
                 FolderProblem(path_error, options.install_dir).c_str());
    return kExitRefused;
  }
  // Only the lock is written before the install folder is made: a run refused up to there writes
  // nothing else, no log either.
  std::string no_lock;
  const StartupState startup =
      PrepareSetupStartup({u"vokinst-headless"}, platform::DefaultLockDirectory(), &no_lock);
  if (!no_lock.empty()) {
    std::fprintf(stderr,
                 "vokinst-headless: no lock can be had to keep a second installer out: %s\n"
                 "vokinst-headless: %s\n",
                 no_lock.c_str(), platform::kLockDirectoryWayOut);
    return kExitNoLock;
  }
  if (startup.installer_running) {
    std::fprintf(stderr, "vokinst-headless: another installer is running\n");
    return kExitInstallerRunning;
  }
  const std::string existing = platform::NearestExistingAncestor(U8(options.install_dir));
  const std::string folder_problem = PrepareInstallFolder(options.install_dir, existing);
  if (!folder_problem.empty()) {
    std::fprintf(stderr, "vokinst-headless: the install folder %s %s\n",
                 Shown(options.install_dir).c_str(), folder_problem.c_str());
    return kExitRefused;
  }
  BeginSetup();
  HeadlessInstallUi ui(
      [](uint32_t percent) {
        std::printf("progress %u\n", percent);
        std::fflush(stdout);
      },
      [prompt_answer](const std::u16string& text, const std::u16string& path) {
        std::fprintf(stderr, "prompt %s %s -> %d\n", U8(text).c_str(), Shown(path).c_str(),
                     prompt_answer);
        return prompt_answer;
      });
  const HeadlessInstallResult result = RunHeadlessInstall(options, &ui);
  const std::string outcome = OutcomeText(result, ui);
  int exit_status = kExitInstalled;
  if (result.code != 0) {
    exit_status = kExitFailed;
    // A failed install leaves no empty folder made for it.
    RemoveEmptyFoldersBelow(U8(options.install_dir), existing);
  } else if (InstalledWithout(ui)) {
    exit_status = kExitInstalledWithout;
  }
  // A clean install ends the progress; anything else is told on stderr.
  std::fprintf(exit_status == kExitInstalled ? stdout : stderr, "finished %u %s\n", result.code,
               outcome.c_str());
  std::fflush(stdout);
  if (!result.not_started.empty()) {
    std::fprintf(stderr, "vokinst-headless: the application was not started: %s\n",
                 result.not_started.c_str());
  }
  FinishSetup();
  return exit_status;
}
