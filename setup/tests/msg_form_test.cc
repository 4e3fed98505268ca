// The message box on the headless window system: its answers, its size, its owner, and what it
// does when it cannot be shown or is closed from outside.

#include "setup/window/msg_form.h"

#include <mutex>
#include <vector>

#include "form_test_support.h"
#include "ui/control/checkbox.h"
#include "ui/control/label.h"
#include "ui/resources/global_registry.h"

namespace {

using setup_test::FormTest;

// Opens boxes on the UI thread while the test thread waits and checks. Show runs ShowModal through
// OnUi and keeps the window handle in box_; the callback appends to answers_ under lock_, which
// Answers also takes. The tests then click, send keys or measure through OnUi, and wait with
// BoxGone or Answered. Answers are not cleared within a test, so a test that opens several boxes
// has to count them.
class MsgFormTest : public FormTest {
 protected:
  void SetUp() override { StartUi("headless"); }

  // Shows `form` owned by the test's owner window; its answers go to answers().
  // A form that cannot make its window is gone when ShowModal returns: `made` false leaves it.
  void Show(MsgForm* form, HWND owner, bool made = true) {
    OnUi([&] {
      form->ShowModal(owner, [this](MsgBoxRet answer) {
        std::lock_guard<std::mutex> lock(lock_);
        answers_.push_back(answer);
        answered_on_ui_ = obase::ThreadManager::CurrentThread() == &ui_;
      });
      if (made) box_ = form->GetHWND();
      winshim::test::PumpUntilIdle();
    });
  }
  // Returns a copy, so the caller can compare it after the lock is released while the callback may
  // still append.
  std::vector<int32_t> Answers() {
    std::lock_guard<std::mutex> lock(lock_);
    return answers_;
  }
  // True as soon as one answer is stored, so it tells nothing about a second box in the same test;
  // the loop over the cases waits for an exact count instead.
  bool Answered() {
    return ov_testing::WaitUntil([&] { return !Answers().empty(); });
  }
  // Needs a box_ set by Show: a null handle is no window, so the wait would succeed at once.
  bool BoxGone() {
    return UiWaitUntil([&] { return !IsWindow(box_); });
  }
  SIZE BoxSize() {
    RECT rect{};
    OnUi([&] { GetWindowRect(box_, &rect); });
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
  }

  HWND box_ = nullptr;
  bool answered_on_ui_ = false;

 private:
  std::mutex lock_;
  std::vector<int32_t> answers_;
};

TEST_F(MsgFormTest, EachWayOfClosingGivesItsAnswerOnceAndGivesTheOwnerBack) {
  struct Case {
    const char* name;
    int buttons;
    bool check_box;
    // Runs on the UI thread with the box open and has to close it.
    std::function<void(MsgForm*)> act;
    int32_t answer;
  } cases[] = {
      {"second of two", 2, false,
       [](MsgForm* form) { form->FindControl(u"button_2")->SendEvent(ui::kEventClick); },
       MsgBoxButton2},
      {"third of three", 3, false,
       [](MsgForm* form) { form->FindControl(u"button_3")->SendEvent(ui::kEventClick); },
       MsgBoxButton3},
      {"escape", 2, false,
       [](MsgForm* form) { SendMessageW(form->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0); },
       MsgBoxClosed},
      {"close button", 1, false,
       [](MsgForm* form) { form->FindControl(u"closebtn")->SendEvent(ui::kEventClick); },
       MsgBoxClosed},
      {"ticked check box", 2, true,
       [](MsgForm* form) {
         // The tick alone closes nothing; the click on the first button does, and the answer then
         // carries both bits.
         dynamic_cast<ui::CheckBox*>(form->FindControl(u"checkbox"))->Selected(true, true);
         form->FindControl(u"button_1")->SendEvent(ui::kEventClick);
       },
       MsgBoxButton1 | MsgBoxChecked},
      {"closed by the system", 1, false,
       [](MsgForm* form) { SendMessageW(form->GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0); },
       MsgBoxClosed},
  };
  // Answers expected from the cases already done: 0 before the first case, 1 before the second.
  size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* form = new MsgForm();
    form->SetTitle(u"STRING_TIPS")
        ->SetContent(u"STRING_STOP_SETUP_TIP")
        ->SetIcon(MsgForm::kWarning);
    // Only the first button is added with true. Buttons are found by their order of adding, as
    // button_1, button_2 and button_3.
    for (int i = 0; i < c.buttons; ++i) form->AddButton(u"STRING_OK", i == 0);
    if (c.check_box) form->SetCheckBox(u"STRING_OK", false);
    Show(form, owner_);
    ASSERT_TRUE(IsWindow(box_));
    bool owner_enabled = true, hidden_third = false;
    // The owner's state and the third button are read before the action, because the action closes
    // the box and the form should not be used after that.
    OnUi([&] {
      owner_enabled = IsWindowEnabled(owner_);
      hidden_third = !form->FindControl(u"button_3")->IsVisible();
      c.act(form);
    });
    EXPECT_FALSE(owner_enabled) << "the owner takes no input while the box is open";
    EXPECT_EQ(hidden_third, c.buttons < 3);
    ASSERT_TRUE(BoxGone());
    // The answer is awaited separately from the window's end, so the check does not depend on
    // which of the two comes first.
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return Answers().size() == count + 1; }));
    EXPECT_EQ(Answers().back(), c.answer);
    EXPECT_TRUE(answered_on_ui_);
    // GetFocus reports the focus of the calling thread, so it is asked on the UI thread. The
    // pumping afterwards lets a late second answer arrive before the answers are counted.
    OnUi([&] {
      owner_enabled = IsWindowEnabled(owner_);
      EXPECT_EQ(GetFocus(), owner_);
      winshim::test::PumpUntilIdle();
    });
    EXPECT_TRUE(owner_enabled);
    // Moves count on to the new total. In the first case it becomes 1, so a box that answered
    // twice would give 2 and fail here.
    EXPECT_EQ(Answers().size(), ++count) << "one answer, however the box went";
  }
}

TEST_F(MsgFormTest, TextsComeFromTheLanguageTableUnlessTheContentIsLiteral) {
  auto* form = new MsgForm();
  // STRING_OK is used twice on purpose: as content passed with false it must show as the key
  // itself, as a button it must show the table's text.
  form->SetTitle(u"STRING_TIPS")
      ->SetContent(u"STRING_OK", false)
      ->SetPathText(u"/opt/Orvale/VOK_ROVORIV/")
      ->SetSecondContent(u"是否确认修改安装目录？")
      ->AddButton(u"STRING_NO", true)
      ->AddButton(u"STRING_OK");
  Show(form, owner_);
  OnUi([&] {
    auto text = [&](const char16_t* name) { return setup_test::TextOf(form->FindControl(name)); };
    EXPECT_EQ(text(u"title"), u"提示");
    EXPECT_EQ(text(u"information"), u"STRING_OK") << "literal content stays as given";
    EXPECT_EQ(text(u"path"), u"/opt/Orvale/VOK_ROVORIV/");
    EXPECT_TRUE(form->FindControl(u"path")->IsVisible());
    EXPECT_TRUE(form->FindControl(u"information2")->IsVisible());
    EXPECT_EQ(text(u"button_1"), u"取消");
    EXPECT_EQ(text(u"button_2"), u"确定");
    // SetCheckBox was not called, so the box must keep this control hidden.
    EXPECT_FALSE(form->FindControl(u"checkbox")->IsVisible());
    EXPECT_EQ(ui::GlobalRegistry::GetTextColor(u"white"), 0xFFFFFFFFu);
    SendMessageW(box_, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  ASSERT_TRUE(Answered());
}

TEST_F(MsgFormTest, ALongMessageMakesATallerBoxOfTheSameWidth) {
  std::u16string ten_lines;
  // Builds the lines 第0行 to 第9行. Adding i to u'0' gives one digit, which holds only up to 9.
  for (int i = 0; i < 10; ++i) ten_lines += u"第" + std::u16string(1, u'0' + i) + u"行\n";
  SIZE sizes[2];
  int i = 0;
  for (const std::u16string& content : {std::u16string(u"一行"), ten_lines}) {
    auto* form = new MsgForm();
    form->SetTitle(u"STRING_TIPS")->SetContent(content, false)->AddButton(u"STRING_OK");
    Show(form, owner_);
    // Measured while the box is open; it must be gone before the next Show replaces box_.
    sizes[i++] = BoxSize();
    OnUi([&] { SendMessageW(box_, WM_KEYDOWN, VK_ESCAPE, 0); });
    ASSERT_TRUE(BoxGone());
  }
  EXPECT_EQ(sizes[0].cx, sizes[1].cx);
  // The nine extra lines must add more than 100 to the height: from 200, a height of 301 passes
  // and 300 does not.
  EXPECT_GT(sizes[1].cy, sizes[0].cy + 100) << sizes[0].cy << " -> " << sizes[1].cy;
}

TEST_F(MsgFormTest, ABoxThatCannotBeMadeAnswersClosedAndLeavesTheOwnerEnabled) {
  OnUi([&] {
    // Without the skin's archive the box's markup cannot be found.
    ui::GlobalRegistry::SetSkinArchive(nullptr);
    // Empties the record, so the single call counted at the end comes from this box.
    winshim::test::ClearMessageBoxCalls();
  });
  auto* form = new MsgForm();
  form->SetTitle(u"STRING_TIPS")->SetContent(u"STRING_OK")->AddButton(u"STRING_OK");
  // The form is already gone when Show returns, so box_ stays null and only the answer can be
  // awaited.
  Show(form, owner_, false);
  ASSERT_TRUE(Answered());
  EXPECT_EQ(Answers(), std::vector<int32_t>{MsgBoxClosed});
  OnUi([&] {
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(winshim::test::MessageBoxCalls().size(), 1u) << "the form base's notice";
  });
}

TEST_F(MsgFormTest, ABoxWithoutOwnerAnswersToo) {
  auto* form = new MsgForm();
  form->SetTitle(u"STRING_TIPS")->SetContent(u"STRING_SETUP_RUNNING_TIP")->AddButton(u"STRING_OK");
  Show(form, nullptr);
  OnUi([&] { form->FindControl(u"button_1")->SendEvent(ui::kEventClick); });
  ASSERT_TRUE(Answered());
  EXPECT_EQ(Answers(), std::vector<int32_t>{MsgBoxButton1});
  EXPECT_EQ(MsgForm::IconFile(7), u"question.png");
}

}  // namespace
