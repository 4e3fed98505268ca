// The installer without a window: installs the payload it carries into the given (or default)
// folder, printing progress, and answers every prompt the same way.
//   vokinst-headless [--dir FOLDER] [--update] [--on-prompt=stop|retry|ignore]
//                    [--no-start] [--payload FILE]

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/strings/utf_string_conversions.h"
#include "base/util/at_exit.h"
#include "platform/fsutil/regular_file.h"
#include "platform/single_instance/single_instance_lock.h"
#include "setup/headless_install.h"
#include "setup/setup.h"
#include "setup/window/setup_wnd.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vokinst-headless [--dir FOLDER] [--update] "
               "[--on-prompt=stop|retry|ignore] [--no-start] [--payload FILE]\n");
  return 2;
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
  obase::AtExitManager at_exit;
  HeadlessInstallOptions options;
  int32_t prompt_answer = 1;  // stop
  std::string payload_file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      options.install_dir = obase::UTF8ToUTF16(argv[++i]);
    } else if (arg == "--update") {
      options.update_mode = true;
    } else if (arg == "--no-start") {
      options.start_application = false;
    } else if (arg == "--payload" && i + 1 < argc) {
      payload_file = argv[++i];
    } else if (arg == "--on-prompt=stop") {
      prompt_answer = 1;
    } else if (arg == "--on-prompt=retry") {
      prompt_answer = 2;
    } else if (arg == "--on-prompt=ignore") {
      prompt_answer = 4;
    } else {
      return Usage();
    }
  }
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
