#include "setup/window/setup_prompts.h"

#include "base/strings/utf_string_conversions.h"
#include "base/thread/framework_thread.h"
#include "setup/main/setup_log.h"
#include "setup/misc_thread.h"

// Without a message-box window the prompt is logged and answered as closed, which every caller
// treats as "do nothing dangerous": no kill, no stop, no start over an earlier install.
void ShowSetupPrompt(HWND, const SetupPrompt& prompt, PromptAnswerCallback answer) {
  SETUP_LOG(::obase::LV_WAR, "prompt %s: %s %s", obase::UTF16ToUTF8(prompt.title_id).c_str(),
            obase::UTF16ToUTF8(prompt.content).c_str(),
            obase::UTF16ToUTF8(prompt.path_text).c_str());
  obase::ThreadManager::PostTask(kThreadUI, [answer] {
    if (answer) answer(kPromptClosed);
  });
}

bool BrowseForFolder(HWND, const std::u16string&, const std::u16string&, FolderChosenCallback) {
  return false;
}
