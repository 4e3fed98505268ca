/*
 * Runs an external chooser program and turns its exit status and standard output into calls of a
 * result callback on the UI thread. SyncShowModal blocks its thread inside ChooserProcess::Run,
 * then passes the chosen lines to PostPath, which converts each to UTF-16 and hands it to
 * PostResult. EndModal, called from another thread, makes that run fail, so it ends as a cancel
 * does. The settings have no lock, so they must be in place before the dialog is shown.
 */
#include "setup/window/file_dialog_ex.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "common/utf.h"
#include "setup/main/setup_log.h"
#include "setup/misc_thread.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/thread/framework_thread.h"

namespace {

// The chooser's lines, without the newline that ends its output.
std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // The last line may lack its newline. Empty lines are dropped, so an output of one newline
    // alone counts as no choice.
    if (end == std::string::npos) end = output.size();
    if (end > start) lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

void CFileDialogEx::SetFileText(const std::u16string& text) { file_text_ = text; }

std::string CFileDialogEx::ChooserProgram() {
  const char* replaced = std::getenv("VOKINST_CHOOSER");
  // A variable set to an empty string counts as unset.
  return replaced && *replaced ? replaced : "zenity";
}

std::vector<std::string> CFileDialogEx::ChooserCommand() const {
  std::vector<std::string> argv{ChooserProgram(), "--file-selection"};
  if (!title_.empty()) argv.push_back("--title=" + obase::UTF16ToUTF8(title_));
  if (!file_text_.empty()) argv.push_back("--filename=" + obase::UTF16ToUTF8(file_text_));
  if (mode_ == kModeFolder) argv.push_back("--directory");
  if (mode_ == kModeSaveFile) {
    argv.push_back("--save");
    argv.push_back("--confirm-overwrite");
  }
  if (mode_ == kModeOpenFile && allow_multi_select_) {
    argv.push_back("--multiple");
    // OutputLines splits at newlines, so the chosen paths must be separated by one.
    argv.push_back("--separator=\n");
  }
  return argv;
}

void CFileDialogEx::SyncShowModal() {
  if (mode_ != kModeOpenFile && mode_ != kModeSaveFile && mode_ != kModeFolder) return;
  std::string output;
  PostOwnerEnabled(false);
  const bool ok = process_.Run(ChooserCommand(), &output);
  // Posted before any result, and after a failed run too, so the owner takes input again by the
  // time the callback runs.
  PostOwnerEnabled(true);
  if (mode_ == kModeOpenFile) {
    PostOpenResults(ok, output);
    return;
  }
  const std::vector<std::string> lines = OutputLines(output);
  if (!ok || lines.empty()) {
    PostResult(0, std::u16string());
    return;
  }
  PostPath(lines.front());
}

void CFileDialogEx::EndModal() { process_.Cancel(); }

void CFileDialogEx::PostOpenResults(bool ok, const std::string& output) const {
  const std::vector<std::string> lines = OutputLines(output);
  if (!ok || lines.empty()) {
    PostResult(0, std::u16string());
    return;
  }
  if (!allow_multi_select_ || lines.size() == 1) {
    PostPath(lines.front());
    return;
  }
  // One result per chosen file that exists.
  for (const std::string& path : lines) {
    if (Exists(path)) PostPath(path);
  }
}

void CFileDialogEx::PostOwnerEnabled(bool enabled) const {
  if (!owner_) return;
  // The task holds a copy of the handle and not this object, which may be deleted before the task
  // runs. The window may be gone by then too, hence the IsWindow test inside.
  const HWND owner = owner_;
  obase::ThreadManager::PostTask(kThreadUI, [owner, enabled] {
    if (IsWindow(owner)) EnableWindow(owner, enabled ? TRUE : FALSE);
  });
}

void CFileDialogEx::PostPath(const std::string& path) const {
  // A name the installer cannot hold as text is refused by name, never taken as a cancel.
  const std::optional<std::u16string> text = obase::UTF8ToUTF16(path);
  if (!text) {
    const std::string shown = common::EscapedBytes(path);
    SETUP_LOG_ERR("the chosen %s is not UTF-8", shown.c_str());
    PostResult(kNotText, obase::UTF8ToUTF16Shown(shown));
    return;
  }
  PostResult(text->empty() ? 0 : 1, *text);
}

void CFileDialogEx::PostResult(int32_t ok, const std::u16string& path) const {
  if (!callback_) return;
  ResultCallback callback = callback_;
  obase::ThreadManager::PostTask(kThreadUI, [callback, ok, path] { callback(ok, path); });
}
