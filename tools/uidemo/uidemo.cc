// Shows the demo form of a skin zip: uidemo SKIN.zip [--screenshot OUT.png]. With --screenshot
// the form is painted once, written as a PNG (its own pixels, per-pixel alpha included) and
// closed; otherwise it runs until it is closed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "demo_form.h"
#include "ui/core/global_registry.h"
#include "ui/utils/unzip.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: uidemo SKIN.zip [--screenshot OUT.png]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--screenshot") == 0)) return Usage();
  std::ifstream file(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file || bytes.empty()) {
    std::fprintf(stderr, "uidemo: cannot read %s\n", argv[1]);
    return 1;
  }
  std::unique_ptr<ui::ArchiveHandle> archive =
      ui::OpenArchiveFromMemory(bytes.data(), bytes.size(), "");
  if (!archive) {
    std::fprintf(stderr, "uidemo: %s is no zip archive\n", argv[1]);
    return 1;
  }
  ui::GlobalRegistry::SetSkinArchive(archive.get());
  ui::GlobalRegistry::Startup(u"res/");

  // The form deletes itself when its window goes.
  auto* form = new uidemo::DemoForm();
  HWND hwnd = form->Create(nullptr, u"Skin demo", WS_POPUP, 0, true, RECT{0, 0, 0, 0});
  if (!hwnd) {
    std::fprintf(stderr, "uidemo: the skin's demo form could not be built\n");
    return 1;
  }
  form->CenterWindow();
  ShowWindow(hwnd, SW_SHOW);
  int result = 0;
  if (argc == 4) {
    winshim::test::PumpUntilIdle();
    if (!winshim::test::WriteWindowPng(hwnd, argv[3])) {
      std::fprintf(stderr, "uidemo: cannot write %s\n", argv[3]);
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
