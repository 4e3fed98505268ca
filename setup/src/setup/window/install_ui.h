#pragma once

// What the install steps need from the window that shows them. Every call comes on the UI
// thread (1), and only while the window's weak flag handed to the InstallSession is alive.

#include <cstdint>
#include <functional>
#include <string>

class InstallUi {
 public:
  // The answer of a prompt: a MsgBoxRet value (0 closed, 1 stop, 2 retry, 4 ignore).
  using PromptAnswer = std::function<void(int32_t answer)>;
  static constexpr int32_t kAnswerStop = 1;
  static constexpr int32_t kAnswerRetry = 2;
  static constexpr int32_t kAnswerIgnore = 4;

  // What an install could not write after its files and went on without, as a user would miss
  // it: an OR of these bits, 0 for nothing.
  using SkippedItems = uint32_t;
  static constexpr SkippedItems kMenuLinks = 1u << 0;
  static constexpr SkippedItems kDesktopLink = 1u << 1;
  static constexpr SkippedItems kUrlHandler = 1u << 2;
  static constexpr SkippedItems kUninstallEntry = 1u << 3;
  static constexpr SkippedItems kRegistryValues = 1u << 4;

  virtual ~InstallUi() = default;

  // The whole install's progress in percent.
  virtual void OnProgress(uint32_t percent) = 0;
  // Asks what to do with a file that cannot be written: `text` with the file's `path` and a
  // second line, and the buttons "STRING_STOP", "STRING_RETRY" and "STRING_IGNORE". `answer`
  // must be called once, on the UI thread.
  virtual void ShowRetryPrompt(const std::u16string& text, const std::u16string& path,
                               const std::u16string& second_line, PromptAnswer answer) = 0;
  // The end of the install: 0 and an empty text on success, else the failure's code and text
  // (an empty text when the user chose to stop). A success may come with `skipped` items, each
  // failed link or value already logged; a failure has none.
  virtual void OnSetupFinished(const std::u16string& text, uint32_t code, SkippedItems skipped) = 0;
};
