#pragma once

// The message boxes and the folder chooser that the setup window and the main thread raise.
// Every answer comes on the UI thread (1), exactly once, also when the box cannot be shown
// (then as kPromptClosed), so no caller waits for an answer that never comes.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "setup/window/chooser_process.h"
#include "winshim/windows.h"

// Answers: the box closed without a choice, or the first, second or third button.
inline constexpr int32_t kPromptClosed = 0;
inline constexpr int32_t kPromptButton1 = 1;
inline constexpr int32_t kPromptButton2 = 2;
inline constexpr int32_t kPromptButton3 = 4;

// Icon kinds.
inline constexpr int32_t kPromptIconWarning = 2;

struct SetupPrompt {
  std::u16string title_id;
  std::u16string content;
  bool content_is_id = true;
  std::u16string path_text;
  std::u16string second_content;
  int32_t icon = kPromptIconWarning;
  // Caption ids in button order, each with its secondary flag.
  std::vector<std::pair<std::u16string, bool>> buttons;
};

using PromptAnswerCallback = std::function<void(int32_t answer)>;
using FolderChosenCallback = std::function<void(int32_t ok, const std::u16string& path)>;

// Shows `prompt` owned by `owner` (may be null).
void ShowSetupPrompt(HWND owner, const SetupPrompt& prompt, PromptAnswerCallback answer);

// What keeps the folder chooser program from being started: not installed, or as root one
// another user can change (ChooserProcess::Check).
ChooserProcess::Obstacle FolderChooserObstacle();
// Why the folder chooser may not be shown on the display (as root: the display's owner, whose
// rights it would run with, is not known; platform::RightsForDisplayProgram), else empty.
std::string FolderChooserRefused();

// Lets the user choose a folder, starting at `initial`; `chosen` runs on the UI thread. False
// when no chooser can be started (nothing is called then).
bool BrowseForFolder(HWND owner, const std::u16string& title, const std::u16string& initial,
                     FolderChosenCallback chosen);
