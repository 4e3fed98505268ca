#pragma once

// The uninstaller the package carries as "uninstall.exe": removes what an install into its own
// folder wrote (the package's files, the links, the URL handler and the registry keys) and the
// data the application and the installer keep for the user running it, and nothing else: files
// of other names stay, and so does every folder that is not empty then, and what another user
// holds at one of its places (UninstallResult::left). Links, the handler and
// the keys go only while the registry names this folder as the install's (the same folder,
// however either path is spelled), or names none, so a later install elsewhere keeps them.

#include <functional>
#include <string>
#include <vector>

struct UninstallResult {
  // 0: done; otherwise nothing was removed and `error` says why.
  int code = 0;
  std::string error;
  // What was removed, one path (or registry key) a line.
  std::vector<std::string> removed;
  // What stayed of ours because it was not empty or is another install's.
  std::vector<std::string> kept;
  // What another user holds, or may change, at a place of ours (the menu's folder or an entry's
  // name, say), left as it is: "<path>: <why>", one a line.
  std::vector<std::string> left;
};

inline constexpr int kUninstallNotAnInstallFolder = 2;
inline constexpr int kUninstallApplicationRunning = 3;
// The uninstaller's status when it is done but left something (UninstallResult::left), as an
// install that went without some of its items ends.
inline constexpr int kUninstallLeftOthers = 4;

// The message box's texts (the folder is shown below them).
inline constexpr char16_t kUninstalledText[] = u"Orvale会议已卸载。安装文件夹：";
inline constexpr char16_t kKeptText[] = u"以下内容不为空或属于其他安装，未删除：";
inline constexpr char16_t kLeftText[] = u"以下内容属于其他用户或其他用户可以更改，未删除：";
inline constexpr char16_t kNotAnInstallFolderText[] =
    u"卸载失败：此文件夹不是Orvale会议的安装文件夹：";
inline constexpr char16_t kApplicationRunningText[] =
    u"卸载失败：Orvale会议正在从此文件夹运行，请先关闭它：";

struct UninstallOptions {
  // For tests: called right after the install folder (its path given) is opened and judged, before
  // anything is deleted in it. Whatever then happens at that path, the deletes stay in the folder
  // opened.
  std::function<void(const std::string& path)> checked_before_use;
};

// Uninstalls the install in `install_dir`, whose package files are `package_files` (names in the
// folder, the uninstaller's own among them). The folder is opened once (OpenOldInstallDir: as
// root judged on the way) and every file and folder of it is deleted relative to that descriptor,
// so a folder put in its place afterwards (a link to one of root's, say) loses nothing; the same
// holds for the user's data folder.
UninstallResult Uninstall(const std::u16string& install_dir,
                          const std::vector<std::string>& package_files,
                          const UninstallOptions& options = {});
