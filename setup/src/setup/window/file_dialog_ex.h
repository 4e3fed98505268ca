// The system's open-file, save-file or folder chooser (zenity, or the program named by
// VOKINST_CHOOSER), shown by a modal runner; its result is posted to the UI thread (1) as a call
// of the result callback with a success flag and a path. Like a system chooser it keeps its owner
// window disabled while it is open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "setup/window/chooser_process.h"
#include "setup/window/modal_wnd_base.h"
#include "winshim/windows.h"

class CFileDialogEx : public ModalWndBase {
 public:
  enum Mode : int32_t { kModeNone = 0, kModeOpenFile = 1, kModeSaveFile = 2, kModeFolder = 3 };
  // `ok`: 1 with the chosen path, 0 for a cancel (an empty path), or kNotText for a chosen name
  // the installer cannot hold as text (not UTF-8), whose bytes `path` shows escaped
  // (common::EscapedBytes) for the refusal to name it.
  using ResultCallback = std::function<void(int32_t ok, const std::u16string& path)>;
  static constexpr int32_t kNotText = -1;

  CFileDialogEx() = default;

  void SetOwner(HWND owner) { owner_ = owner; }
  void SetTitle(const std::u16string& title) { title_ = title; }
  void SetMode(int32_t mode) { mode_ = mode; }
  void SetCallback(ResultCallback callback) { callback_ = std::move(callback); }
  // The initial file or folder, whole: a cut one would start the chooser somewhere else.
  void SetFileText(const std::u16string& text);
  // Open-file chooser: let the user pick several files.
  void SetAllowMultiSelect(bool allow) { allow_multi_select_ = allow; }

  // Runs the chooser for the mode and posts its result; any other mode shows and posts nothing.
  void SyncShowModal() override;
  // Closes an open chooser; it then posts a cancel.
  void EndModal() override;

  // The chooser's command line for the current settings.
  std::vector<std::string> ChooserCommand() const;
  // The chooser program: VOKINST_CHOOSER when set, else zenity.
  static std::string ChooserProgram();

 private:
  void PostPath(const std::string& path) const;
  void PostResult(int32_t ok, const std::u16string& path) const;
  void PostOpenResults(bool ok, const std::string& output) const;
  // Enables or disables the owner window on the UI thread, in order with the results.
  void PostOwnerEnabled(bool enabled) const;

  HWND owner_ = nullptr;
  std::u16string title_;
  std::u16string file_text_;
  int32_t mode_ = kModeNone;
  bool allow_multi_select_ = false;
  ResultCallback callback_;
  ChooserProcess process_;
};
