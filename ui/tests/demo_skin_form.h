// The demo skin of ui/skin (zipped by the build into UI_DEMO_SKIN_ZIP) opened as the UI's skin
// archive, and a form of it, for the form tests headless and under Xvfb.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ui/control/rich_edit.h"
#include "ui/form/window_impl_base.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/unzip.h"
#include "winshim/test.h"

namespace ui {

// A form of the demo skin (ui/skin, zipped by the build) that records WM_CLOSE.
class DemoSkinForm : public WindowImplBase {
 public:
  explicit DemoSkinForm(std::u16string file = u"demo.xml", bool* deleted = nullptr)
      : file_(std::move(file)), deleted_(deleted) {}
  ~DemoSkinForm() override {
    if (deleted_) *deleted_ = true;
  }
  std::u16string GetClassName() const override { return u"UiDemoSkinForm"; }
  std::u16string GetSkinFolderName() const override { return u"demo"; }
  std::u16string GetSkinFileName() const override { return file_; }
  LRESULT OnClose(UINT, WPARAM w_param, LPARAM, bool* handled) override {
    close_wparams.push_back(w_param);
    *handled = false;
    return 0;
  }
  std::vector<WPARAM> close_wparams;

 private:
  std::u16string file_;
  bool* deleted_;
};

// The pixels of an edit's text rectangle in its form's window, after a repaint of the form.
inline std::vector<std::uint32_t> TextRectPixels(HWND hwnd, RichEdit* edit) {
  InvalidateRect(hwnd, nullptr, FALSE);
  winshim::test::PumpUntilIdle();
  RECT text = edit->GetTextRect();
  std::vector<std::uint32_t> pixels;
  for (int y = text.top; y < text.bottom; ++y)
    for (int x = text.left; x < text.right; ++x)
      pixels.push_back(winshim::test::WindowPixel(hwnd, x, y));
  return pixels;
}

// Opens the demo skin zip as the skin archive and starts the UI library on it.
class DemoSkin {
 public:
  DemoSkin() {
    std::ifstream file(UI_DEMO_SKIN_ZIP, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (bytes_.empty()) return;
    archive_ = OpenArchiveFromMemory(bytes_.data(), bytes_.size(), "");
    if (!archive_) return;
    GlobalRegistry::SetSkinArchive(archive_.get());
    GlobalRegistry::Startup(u"res/");
  }
  ~DemoSkin() {
    GlobalRegistry::SetSkinArchive(nullptr);
    if (archive_) CloseArchive(archive_);
    GlobalRegistry::ResetTablesForTesting();
  }
  DemoSkin(const DemoSkin&) = delete;
  DemoSkin& operator=(const DemoSkin&) = delete;
  bool ok() const { return archive_ != nullptr; }

 private:
  std::vector<char> bytes_;
  std::unique_ptr<ArchiveHandle> archive_;
};

}  // namespace ui
