#pragma once

// The setup window under test: shown on a folder of the test's own, in an install scope inside a
// temp folder, with a misc thread for its install, whose payload is held back until the test
// lets it go; and the message boxes it raises.

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "form_test_support.h"
#include "setup/misc_thread.h"
#include "setup/window/msg_form.h"
#include "setup/window/setup_wnd.h"
#include "setup_test_support.h"
#include "ui/control/checkbox.h"

namespace setup_test {

// Caption, system menu, sizing frame and minimise box.
inline constexpr DWORD kSetupStyle = 0x00CE0000;

class SetupFormFixture : public FormTest {
 protected:
  // `backend`: as FormTest::StartUi.
  void StartSetupUi(const char* backend) {
    StartUi(backend, false);
    ASSERT_TRUE(misc_.Start());
  }
  void TearDown() override {
    // A window left open goes, and with it the UI loop.
    bool open = false;
    OnUi([&] {
      open = hwnd_ && IsWindow(hwnd_);
      if (open) DestroyWindow(hwnd_);
    });
    if (open) {
      EXPECT_TRUE(UiLoopEnded());
    }
    ReleasePayload();
    misc_.Stop();
    FormTest::TearDown();
  }

  // Makes and shows the setup window on `folder`; the install's payload is `payload`, handed over
  // only once the test lets it go (ReleasePayload), so the install stays under way until then.
  void ShowForm(const std::string& folder, std::string payload = std::string(),
                bool update_mode = false) {
    payload_ = std::move(payload);
    InstallSession::Options options;
    auto gate = payload_gate_.get_future().share();
    options.payload = [this, gate] {
      gate.wait();
      return platform::ResourceView{reinterpret_cast<const uint8_t*>(payload_.data()),
                                    payload_.size()};
    };
    options.sleep = [](std::chrono::milliseconds) {};
    options.kill_app = [] {};
    OnUi([&] {
      form_ = new SetupForm(update_mode, U16(folder));
      form_->set_session_options(options);
      hwnd_ = form_->Create(nullptr, u"Orvale会议安装程序", kSetupStyle, 0, true, RECT{0, 0, 0, 0});
      ShowWindow(hwnd_, SW_SHOWNORMAL);
    });
    ASSERT_NE(hwnd_, nullptr);
  }
  void ReleasePayload() {
    if (!payload_released_) payload_gate_.set_value();
    payload_released_ = true;
  }
  // Ticks the agreement and presses the setup button.
  void TickAndPressSetup() {
    OnUi([&] {
      dynamic_cast<ui::CheckBox*>(form_->FindControl(u"chkbox_read"))->Selected(true, true);
      ASSERT_TRUE(form_->FindControl(u"setup")->IsEnabled());
      form_->FindControl(u"setup")->SendEvent(ui::kEventClick);
      winshim::test::PumpUntilIdle();
    });
  }
  // The open message box, once one shows.
  MsgForm* WaitForBox() {
    MsgForm* box = nullptr;
    UiWaitUntil([&] { return (box = OpenBox()) != nullptr; });
    return box;
  }
  // The open message box, or null when none is open once the UI thread is idle.
  MsgForm* WaitForBoxOrNull() {
    MsgForm* box = nullptr;
    OnUi([&] {
      winshim::test::PumpUntilIdle();
      box = OpenBox();
    });
    return box;
  }
  // On the UI thread: the shown message box, if any.
  static MsgForm* OpenBox() {
    for (ui::Window* window : ui::Window::Windows()) {
      auto* form = dynamic_cast<MsgForm*>(window);
      if (form && IsWindow(form->GetHWND()) && IsWindowVisible(form->GetHWND())) return form;
    }
    return nullptr;
  }
  // The text of a control of the box.
  std::u16string BoxText(MsgForm* box, const char16_t* name) {
    std::u16string text;
    OnUi([&] { text = TextOf(box->FindControl(name)); });
    return text;
  }
  void Click(MsgForm* box, const char16_t* button) {
    HWND hwnd = box->GetHWND();
    OnUi([&] { box->FindControl(button)->SendEvent(ui::kEventClick); });
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return !IsWindow(hwnd); }));
  }
  // Clicks the middle of a control of `form` with the pointer.
  void ClickControl(ui::WindowImplBase* form, const char16_t* name) {
    OnUi([&] {
      winshim::test::PumpUntilIdle();
      RECT window{};
      GetWindowRect(form->GetHWND(), &window);
      RECT control = form->FindControl(name)->GetPos();
      winshim::test::MouseMove(POINT{window.left + (control.left + control.right) / 2,
                                     window.top + (control.top + control.bottom) / 2});
      winshim::test::PumpUntilIdle();
      winshim::test::MouseDown(winshim::test::MouseButton::kLeft);
      winshim::test::PumpUntilIdle();
      winshim::test::MouseUp(winshim::test::MouseButton::kLeft);
      winshim::test::PumpUntilIdle();
    });
  }
  void UserClose() {
    OnUi([&] {
      PostMessageW(hwnd_, WM_CLOSE, kUserClose, 0);
      winshim::test::PumpUntilIdle();
    });
  }
  // Records an install in `folder` as an earlier run of the installer does.
  void RecordEarlierInstall(const std::string& folder) {
    platform::RegistryStore store = Store();
    ASSERT_TRUE(
        store.CreateKey(platform::RegistryRoot::kLocalMachine, "Software\\Orvale\\VOK_ROVORIV"));
    ASSERT_TRUE(store.SetValue(platform::RegistryRoot::kLocalMachine,
                               "Software\\Orvale\\VOK_ROVORIV", "install_dir",
                               platform::RegistryValue::String(folder)));
  }
  bool Installing() {
    bool installing = false;
    OnUi([&] { installing = IsWindow(hwnd_) && form_->installing(); });
    return installing;
  }

  ov_testing::TempDir dir_;
  ScopedInstallScope scope_{dir_.path(), false};
  MiscThread misc_;
  SetupForm* form_ = nullptr;
  HWND hwnd_ = nullptr;

 private:
  std::string payload_;
  std::promise<void> payload_gate_;
  bool payload_released_ = false;
};

}  // namespace setup_test
