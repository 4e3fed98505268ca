/*
 * Turns a SetupPrompt into a MsgForm, and a folder request into a CFileDialogEx run by the
 * AsyncModalRunnerManager; results come later through the callbacks. BrowseForFolder does not ask
 * FolderChooserObstacle or FolderChooserRefused itself, so a caller that wants to explain a
 * refusal asks them first.
 */
#include "setup/window/setup_prompts.h"

#include <memory>
#include <utility>

#include "platform/processes/display_owner.h"
#include "setup/main/setup_log.h"
#include "setup/window/async_modal_runner_manager.h"
#include "setup/window/file_dialog_ex.h"
#include "setup/window/msg_form.h"
#include "setup_base/strings/utf_string_conversions.h"

// ShowSetupPrompt passes the box's result on as a number without mapping it, so both sets of
// values must change together.
static_assert(kPromptClosed == MsgBoxClosed && kPromptButton1 == MsgBoxButton1 &&
                  kPromptButton2 == MsgBoxButton2 && kPromptButton3 == MsgBoxButton3,
              "a prompt's answer is the message box's");

void ShowSetupPrompt(HWND owner, const SetupPrompt& prompt, PromptAnswerCallback answer) {
  SETUP_LOG_APP("prompt %s: %s %s", obase::UTF16ToUTF8(prompt.title_id).c_str(),
                obase::UTF16ToUTF8(prompt.content).c_str(),
                obase::UTF16ToUTF8(prompt.path_text).c_str());
  // The form deletes itself when its window is gone, or at once when it cannot be made; either
  // way the answer comes (MsgBoxClosed for a box that never showed).
  auto* form = new MsgForm();
  form->SetTitle(prompt.title_id)
      ->SetContent(prompt.content, prompt.content_is_id)
      ->SetPathText(prompt.path_text)
      ->SetSecondContent(prompt.second_content)
      ->SetIcon(prompt.icon);
  // The order decides the answers: with stop, retry and ignore, retry answers kPromptButton2 and
  // ignore kPromptButton3, which is 4. AddButton drops anything after the third.
  for (const auto& button : prompt.buttons) form->AddButton(button.first, button.second);
  // The form must not be used after this call, as it may already be deleted. An empty answer
  // callback is allowed; the result is then only logged.
  form->ShowModal(owner, [answer = std::move(answer)](MsgBoxRet result) {
    SETUP_LOG_APP("prompt answer: %d", static_cast<int>(result));
    if (answer) answer(result);
  });
}

ChooserProcess::Obstacle FolderChooserObstacle() {
  return ChooserProcess::Check(CFileDialogEx::ChooserProgram());
}

std::string FolderChooserRefused() {
  const platform::DisplayProgramRights rights = platform::RightsForDisplayProgram();
  return rights.rights.whose == platform::ActingRights::Whose::kNobodys ? rights.rights.why
                                                                        : std::string();
}

bool BrowseForFolder(HWND owner, const std::u16string& title, const std::u16string& initial,
                     FolderChosenCallback chosen) {
  auto dialog = std::make_unique<CFileDialogEx>();
  dialog->SetMode(CFileDialogEx::kModeFolder);
  dialog->SetOwner(owner);
  dialog->SetTitle(title);
  dialog->SetFileText(initial);
  dialog->SetCallback(std::move(chosen));
  // The dialog, with the callback inside it, now belongs to the manager.
  return AsyncModalRunnerManager::GetInstance()->DoModal(std::move(dialog));
}
