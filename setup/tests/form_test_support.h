#pragma once

// The installer's forms under test: a UI thread registered as thread 1 that runs a UI loop, the
// installer's skin (setup/skin, zipped by the build into SETUP_SKIN_ZIP) opened on it, and a
// plain window to own the forms.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "setup_base/thread/framework_thread.h"
#include "setup_base/util/at_exit.h"
#include "testing/wait.h"
#include "ui/control/label.h"
#include "ui/control/rich_edit.h"
#include "ui/resources/global_registry.h"
#include "ui/resources/unzip.h"
#include "winshim/test.h"
#include "winshim/windows.h"

namespace setup_test {

// The text a label or a rich edit shows.
inline std::u16string TextOf(ui::Control* control) {
  if (auto* label = dynamic_cast<ui::Label*>(control)) return label->GetText();
  if (auto* edit = dynamic_cast<ui::RichEdit*>(control)) return edit->GetText();
  return std::u16string();
}

class FormUiThread : public obase::FrameworkThread {
 public:
  FormUiThread() : FrameworkThread("ui") {}
  ~FormUiThread() override { Stop(); }

 protected:
  void Init() override { obase::ThreadManager::RegisterThread(1); }
  void Cleanup() override { obase::ThreadManager::UnregisterThread(); }
};

inline LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM w_param, LPARAM l_param) {
  return DefWindowProcW(hwnd, message, w_param, l_param);
}

class FormTest : public ::testing::Test {
 protected:
  // `backend`: "headless", or "x11" on the display already chosen. Without `with_owner` no
  // owner window is made (a test whose UI loop ends could not destroy it).
  void StartUi(const char* backend, bool with_owner = true) {
    ASSERT_TRUE(ui_.Start(obase::MessageLoop::Type::kUI));
    bool ok = false;
    OnUi([&] {
      ok = winshim::test::UseBackend(backend) && OpenSkin();
      if (!with_owner) return;
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = &OwnerProc;
      window_class.lpszClassName = u"FormTestOwner";
      RegisterClassW(&window_class);
      owner_ = CreateWindowExW(0, u"FormTestOwner", u"owner", WS_POPUP, 40, 40, 500, 400, nullptr,
                               nullptr, nullptr, nullptr);
      ShowWindow(owner_, SW_SHOW);
    });
    ASSERT_TRUE(ok) << SETUP_SKIN_ZIP;
    if (with_owner) {
      ASSERT_NE(owner_, nullptr);
    }
  }
  void TearDown() override {
    OnUi([&] {
      if (owner_ && IsWindow(owner_)) DestroyWindow(owner_);
      ui::GlobalRegistry::SetSkinArchive(nullptr);
      if (archive_) ui::CloseArchive(archive_);
      archive_.reset();
      ui::GlobalRegistry::ResetTablesForTesting();
    });
    ui_.Stop();
  }

  // Runs `task` on the UI thread and waits for it; nothing runs once the UI loop has ended (the
  // setup window ends it when it goes).
  void OnUi(const std::function<void()>& task) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if (!obase::ThreadManager::PostTask(1, [&task, done] {
          task();
          done->set_value();
        }))
      return;
    // A loop that ends with the task still queued drops it: a window that closed by itself then
    // fails the test instead of hanging it.
    while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (!obase::ThreadManager::PostTask(1, [] {})) return;
    }
  }
  // Waits until the UI loop has ended and its thread left the registry.
  bool UiLoopEnded() {
    return ov_testing::WaitUntil([] { return !obase::ThreadManager::PostTask(1, [] {}); });
  }
  // Waits until `done` holds, checked on the UI thread.
  bool UiWaitUntil(const std::function<bool()>& done) {
    return ov_testing::WaitUntil([&] {
      bool result = false;
      OnUi([&] { result = done(); });
      return result;
    });
  }

  FormUiThread ui_;
  HWND owner_ = nullptr;

 private:
  bool OpenSkin() {
    std::ifstream file(SETUP_SKIN_ZIP, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (bytes_.empty()) return false;
    archive_ = ui::OpenArchiveFromMemory(bytes_.data(), bytes_.size(), "");
    if (!archive_) return false;
    ui::GlobalRegistry::SetSkinArchive(archive_.get());
    ui::GlobalRegistry::Startup(u"res/");
    return true;
  }

  obase::AtExitManager at_exit_;
  std::vector<char> bytes_;
  std::unique_ptr<ui::ArchiveHandle> archive_;
};

}  // namespace setup_test
