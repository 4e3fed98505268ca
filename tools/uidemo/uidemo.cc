// Shows the demo form of a skin zip: uidemo SKIN.zip [--screenshot OUT.png]. With --screenshot
// the form is painted once on the invisible screen, written as a PNG (its own pixels, per-pixel
// alpha included, whole or not at all) and closed; otherwise it runs until it is closed. `uidemo
// --help` lists the flags.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/command_line.h"
#include "common/file_read.h"
#include "common/output_file.h"
#include "demo_form.h"
#include "setup_base/log/log.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/unzip.h"
#include "winshim/test.h"
#include "winshim/window_system.h"
#include "winshim/windows.h"

namespace {

// Far above any skin; a file past it is no skin zip.
constexpr size_t kMaxSkinBytes = size_t{256} << 20;

constexpr char kUsage[] =
    "usage: uidemo SKIN.zip [--screenshot OUT.png]\n"
    "Shows the demo form of a skin zip until its window is closed.\n"
    "\n"
    "  SKIN.zip               the skin archive (the build makes demo_skin.zip from ui/skin)\n"
    "  --screenshot OUT.png   paint the form once, on no screen, write it as a PNG and end;\n"
    "                         OUT.png is a new name or a regular file, replaced once whole\n"
    "  --help, -h             this text\n"
    "\n"
    "The window needs an X display (DISPLAY, or run it under xvfb-run) unless --screenshot is\n"
    "given. What the skin holds that cannot be built or shown is logged on stderr.\n";

struct Arguments {
  std::string skin;
  std::string screenshot;
};

using Parsed = common::ParsedCommandLine;

// Fills `arguments`; on a wrong command line `error` says what is wrong.
Parsed ParseArguments(int argc, char** argv, Arguments* arguments, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (common::IsHelpFlag(argument)) return Parsed::kHelp;
    if (argument == "--screenshot") {
      if (!common::TakeFlagValue(argc, argv, &i, &arguments->screenshot, error))
        return Parsed::kWrong;
    } else if (argument.size() > 1 && argument[0] == '-') {
      *error = "unknown flag " + argument;
      return Parsed::kWrong;
    } else if (arguments->skin.empty()) {
      arguments->skin = argument;
    } else {
      *error = "one skin zip only, not also " + argument;
      return Parsed::kWrong;
    }
  }
  if (arguments->skin.empty()) *error = "a skin zip is needed";
  return error->empty() ? Parsed::kRun : Parsed::kWrong;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  std::string error;
  const Parsed parsed = ParseArguments(argc, argv, &arguments, &error);
  const int status = common::AnswerCommandLine(parsed, "uidemo", kUsage, error);
  if (status >= 0) return status;
  std::string bytes;
  std::string why;
  // Before any work: a device, a FIFO or a folder never takes the PNG.
  if (!arguments.screenshot.empty() && !common::CheckOutputFile(arguments.screenshot, &why)) {
    std::fprintf(stderr, "uidemo: cannot write %s: %s\n", arguments.screenshot.c_str(),
                 why.c_str());
    return 1;
  }
  if (!common::ReadNamedFile(arguments.skin, kMaxSkinBytes, &bytes, &why)) {
    std::fprintf(stderr, "uidemo: cannot read the skin zip %s: %s\n", arguments.skin.c_str(),
                 why.c_str());
    return 1;
  }
  // A form shown until it is closed needs a screen a user can see: never the invisible one. A
  // screenshot has no user, so it is taken on the invisible screen, where no window (a message
  // box of the UI library's included) waits on someone to close it.
  if (!winshim::ChooseWindowSystem(arguments.screenshot.empty() ? "x11" : "headless")) {
    std::fputs("uidemo: no X display: set DISPLAY or run under xvfb-run\n", stderr);
    return 1;
  }
  // What the UI library refuses in a skin (a picture past the budget, a file not built) is
  // logged: a skin's author sees it on stderr.
  obase::Log_Impl::GetInstance()->SetLogDescriptor(STDERR_FILENO);
  obase::Log_Impl::GetInstance()->SetLevel(obase::LV_WAR);
  std::unique_ptr<ui::ArchiveHandle> archive =
      ui::OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
  if (!archive) {
    std::fprintf(stderr, "uidemo: %s is no zip archive\n", arguments.skin.c_str());
    return 1;
  }
  ui::GlobalRegistry::SetSkinArchive(archive.get());
  ui::GlobalRegistry::Startup(u"res/");

  // The form deletes itself when its window goes.
  auto* form = new uidemo::DemoForm();
  HWND hwnd = form->Create(nullptr, u"Skin demo", WS_POPUP, 0, true, RECT{0, 0, 0, 0});
  if (!hwnd) {
    // What the UI library would have told a user in a message box.
    std::string told;
    for (const winshim::test::MessageBoxCall& box : winshim::test::MessageBoxCalls())
      told += ": " + obase::UTF16ToUTF8(box.text);
    std::fprintf(stderr, "uidemo: the skin's demo form could not be built%s\n", told.c_str());
    return 1;
  }
  form->CenterWindow();
  ShowWindow(hwnd, SW_SHOW);
  int result = 0;
  if (!arguments.screenshot.empty()) {
    winshim::test::PumpUntilIdle();
    if (!winshim::test::WriteWindowPng(hwnd, arguments.screenshot, &why)) {
      std::fprintf(stderr, "uidemo: cannot write %s: %s\n", arguments.screenshot.c_str(),
                   why.c_str());
      result = 1;
    }
    DestroyWindow(hwnd);
  } else {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  ui::CloseArchive(archive);
  ui::GlobalRegistry::SetSkinArchive(nullptr);
  return result;
}
