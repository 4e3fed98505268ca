// The installer without a window: installs the payload it carries into the given (or default)
// folder, printing progress, and answers every prompt the same way. `vokinst-headless --help`
// lists the flags.
//   vokinst-headless [--dir FOLDER] [--update] [--on-prompt=stop|retry|ignore]
//                    [--no-start] [--payload FILE]

#include <cstdio>
#include <memory>
#include <string>

#include "common/command_line.h"
#include "platform/fsutil/regular_file.h"
#include "platform/single_instance/single_instance_lock.h"
#include "setup/headless_install.h"
#include "setup/setup.h"
#include "setup/window/install_path.h"
#include "setup/window/install_session.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/util/at_exit.h"

namespace {

constexpr char kUsage[] =
    "usage: vokinst-headless [--dir FOLDER] [--update] [--on-prompt=stop|retry|ignore]\n"
    "                        [--no-start] [--payload FILE]\n"
    "Installs Orvale会议 without a window, printing its progress, and starts it.\n"
    "\n"
    "  --dir FOLDER        the install folder (default: an earlier install's, else\n"
    "                      Orvale/VOK_ROVORIV in the programs folder)\n"
    "  --update            update an installed copy: start it with /afterupdate=1\n"
    "  --on-prompt=ANSWER  how to answer every question: stop (the default), retry or ignore\n"
    "  --no-start          do not start the application once installed\n"
    "  --payload FILE      install this 7z archive instead of the one the program carries\n"
    "  --help, -h          this text\n"
    "\n"
    "Exit status: 0 when installed, 1 when the install failed, 2 for a wrong command line, 3\n"
    "when another installer is running.\n";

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
    } else if (arg.rfind(prompt_flag, 0) == 0) {
      arguments->prompt_answer = PromptAnswer(arg.substr(prompt_flag.size()));
      if (arguments->prompt_answer == 0) {
        *error = "--on-prompt takes stop, retry or ignore, not \"" +
                 arg.substr(prompt_flag.size()) + "\"";
        return Parsed::kWrong;
      }
    } else if (arg != "--dir" && arg != "--payload") {
      *error = "unknown flag " + arg;
      return Parsed::kWrong;
    } else if (i + 1 >= argc) {
      *error = arg + " needs a value";
      return Parsed::kWrong;
    } else if (arg == "--dir") {
      arguments->options.install_dir = obase::UTF8ToUTF16(argv[++i]);
    } else {
      arguments->payload_file = argv[++i];
    }
  }
  return Parsed::kRun;
}

// Why the folder check refuses a folder, for the terminal.
const char* FolderProblem(const std::u16string& error) {
  if (error == kRelativePathText) return "not an absolute path";
  if (error == kInvalidPathText) return "holds one of : * ? \" < > |";
  if (error == kNotWritablePathText) return "cannot be written";
  if (error == kNoSpaceText) return "has less than 30 MiB free";
  return "cannot be used";
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::string error;
  const Parsed parsed = ParseArguments(argc, argv, &arguments, &error);
  const int status = common::AnswerCommandLine(parsed, "vokinst-headless", kUsage, error);
  if (status >= 0) return status;
  obase::AtExitManager at_exit;
  HeadlessInstallOptions& options = arguments.options;
  const int32_t prompt_answer = arguments.prompt_answer;
  const std::string& payload_file = arguments.payload_file;
  if (!options.install_dir.empty()) {
    const std::u16string error =
        InstallPathError(options.install_dir, GetDiskFreeMegabytes(options.install_dir));
    if (!error.empty()) {
      std::fprintf(stderr, "vokinst-headless: the install folder %s %s\n",
                   obase::UTF16ToUTF8(options.install_dir).c_str(), FolderProblem(error));
      return 2;
    }
  }
  const StartupState startup =
      PrepareSetupStartup({u"vokinst-headless"}, platform::DefaultLockDirectory());
  if (startup.installer_running) {
    std::fprintf(stderr, "vokinst-headless: another installer is running\n");
    return 3;
  }
  auto payload = std::make_shared<std::string>();
  if (!payload_file.empty()) {
    if (!platform::ReadRegularFile(payload_file, std::string::size_type{1} << 31, payload.get())) {
      std::fprintf(stderr, "vokinst-headless: cannot read %s\n", payload_file.c_str());
      return 2;
    }
    options.session.payload = [payload] {
      return platform::ResourceView{reinterpret_cast<const uint8_t*>(payload->data()),
                                    payload->size()};
    };
  }
  HeadlessInstallUi ui(
      [](uint32_t percent) {
        std::printf("progress %u\n", percent);
        std::fflush(stdout);
      },
      [prompt_answer](const std::u16string& text, const std::u16string& path) {
        std::printf("prompt %s %s -> %d\n", obase::UTF16ToUTF8(text).c_str(),
                    obase::UTF16ToUTF8(path).c_str(), prompt_answer);
        std::fflush(stdout);
        return prompt_answer;
      });
  std::u16string text;
  const uint32_t code = RunHeadlessInstall(options, &ui, &text);
  std::printf("finished %u %s\n", code, obase::UTF16ToUTF8(text).c_str());
  FinishSetup();
  return code == 0 ? 0 : 1;
}
