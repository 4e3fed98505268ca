#pragma once

// The install folder checks, shared by the window and the headless installer.

#include <string>

#include "platform/fsutil/held_folder.h"

inline constexpr char16_t kFreeSpaceGigabytesFormat[] = u"可用空间：%.2fG";
inline constexpr char16_t kFreeSpaceMegabytesFormat[] = u"可用空间：%.2fM";
inline constexpr char16_t kInvalidPathText[] = u"安装路径不合法！";
inline constexpr char16_t kNoSpaceText[] = u"磁盘空间不足！";
// As root: a folder that a user other than root can change.
inline constexpr char16_t kOtherUserPathText[] = u"安装路径可被其他用户修改！";
// Less free space than this (MiB) refuses the folder.
inline constexpr double kMinimumFreeMegabytes = 30.0;
// Free space of the file system holding `path` in MiB; 0 for a path that is not absolute or
// cannot be measured.
double GetDiskFreeMegabytes(const std::u16string& path);
// The install folder a folder text stands for: the text as a folder path, with "VOK_ROVORIV/"
// appended unless it already ends so (ASCII case ignored; HasInstallDirName). The one rule of the
// window and the headless installer alike, so the uninstaller finds every install in a folder so
// named; empty for an empty text.
std::u16string InstallFolderFor(const std::u16string& text);
// An absolute path whose part after the root holds none of : * ? " < > |.
bool IsValidInstallPath(const std::u16string& path);
// Whether the install folder a folder text stands for can be made and written: its nearest
// existing ancestor is a folder we may write into.
bool IsWritableInstallPath(const std::u16string& text);
// As root: who besides root can change the install folder a folder text stands for (the folder,
// one above it or a link on the way), as platform::PathControl::Describe says it; empty when only
// root can, and always when we are not root. Root installs into no such folder: that user could
// swap what root writes and then runs there (the run-time installer) between the two.
std::string OtherUserControlOfInstallFolder(const std::u16string& text);
// What is wrong with a folder text as the install folder, given the free space of its file
// system: kRelativePathText, kInvalidPathText, kNotWritablePathText, kNoSpaceText or (as root)
// kOtherUserPathText; empty when nothing is.
std::u16string InstallPathError(const std::u16string& text, double free_megabytes);
// Opens the install folder `folder` (absolute), making it with its missing parents (mode 0755)
// first, and holds it: what the install writes and starts goes into the folder opened here,
// whatever its path leads to later. As root, it is walked from "/" by descriptors
// (platform::OpenRootOnlyFolder): every part is judged as it is reached, made parts too (another
// user may have made one first), and nothing is made past a part another user can change;
// `other_user` then says who can (as OtherUserControlOfInstallFolder). Not open, with errno set
// and `other_user` empty, when it cannot be made or opened otherwise.
platform::HeldFolder OpenInstallFolder(const std::u16string& folder, std::string* other_user);
// OpenInstallFolder for a look before the install starts (the install opens it again): whether
// the folder could be made and opened.
bool MakeInstallFolder(const std::u16string& folder, std::string* other_user);
// The free-space text: "可用空间：%.2fG" above 1024 MiB, else "可用空间：%.2fM".
std::u16string FreeSpaceText(double megabytes);
