/*
 * Judges a folder text as an install folder, and opens or makes the folder itself.
 * InstallPathError normalizes the text and runs the checks in turn, the first failure giving the
 * message; the write and ownership checks look at the folder InstallFolderFor derives, not at the
 * bare text. OpenInstallFolder takes its path as given and adds no install name.
 */
#include "setup/window/install_path.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/disk_space.h"
#include "platform/fsutil/path_control.h"
#include "platform/fsutil/root_only_folder.h"
#include "setup/main/setup_data.h"
#include "setup/window/install_session.h"
#include "setup_base/strings/string_util.h"
#include "setup_base/strings/utf_string_conversions.h"

double GetDiskFreeMegabytes(const std::u16string& path) {
  const std::u16string folder = NormalizeSeparators(path);
  // A relative path would be measured against whatever folder the process runs in.
  if (folder.empty() || folder[0] != u'/') return 0;
  const std::optional<uint64_t> bytes = platform::AvailableDiskBytes(obase::UTF16ToUTF8(folder));
  return bytes ? static_cast<double>(*bytes) / 1048576.0 : 0;
}

std::u16string InstallFolderFor(const std::u16string& text) {
  const std::u16string path = NormalizeDirPath(text);
  // A path that already ends in the install name is left alone, so a second pass adds nothing.
  if (path.empty() || HasInstallDirName(path)) return path;
  return NormalizeDirPath(path + kInstallDirSuffix + u"/");
}

bool IsValidInstallPath(const std::u16string& path) {
  if (path.size() < 2 || path[0] != u'/') return false;
  return path.find_first_of(u":*?\"<>|", 1) == std::u16string::npos;
}

bool IsWritableInstallPath(const std::u16string& text) {
  const std::string folder = obase::UTF16ToUTF8(InstallFolderFor(text));
  // The folder may not exist yet, so the nearest ancestor that does is tested; making an entry in
  // it takes both write and search permission.
  const std::string existing = platform::NearestExistingAncestor(folder);
  struct stat info;
  return !existing.empty() && stat(existing.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         access(existing.c_str(), W_OK | X_OK) == 0;
}

std::string OtherUserControlOfInstallFolder(const std::u16string& text) {
  if (geteuid() != 0) return "";
  return platform::WhoCanChange(obase::UTF16ToUTF8(InstallFolderFor(text))).Describe();
}

std::u16string InstallPathError(const std::u16string& text, double free_megabytes) {
  const std::u16string path = NormalizeDirPath(text);
  if (path.empty() || path[0] != u'/') return kRelativePathText;
  if (!IsValidInstallPath(path)) return kInvalidPathText;
  if (!IsWritableInstallPath(path)) return kNotWritablePathText;
  // Exactly 30 MiB passes, 29.9 is refused.
  if (free_megabytes < kMinimumFreeMegabytes) return kNoSpaceText;
  if (!OtherUserControlOfInstallFolder(path).empty()) return kOtherUserPathText;
  return u"";
}

platform::HeldFolder OpenInstallFolder(const std::u16string& folder, std::string* other_user) {
  other_user->clear();
  const std::string path = obase::UTF16ToUTF8(NormalizeSeparators(folder));
  platform::HeldFolder held;
  if (geteuid() == 0) {
    held = platform::OpenRootOnlyFolder(path, 0755);
  } else {
    // A user's install goes wherever the user's own links lead.
    platform::FolderWalk make;
    make.make = true;
    make.judge = false;
    held = platform::WalkToFolder(path, make);
  }
  *other_user = held.control.Describe();
  // Set last, since Describe above could change errno; InstallSession reads it after a failed
  // open.
  if (!held.is_open()) errno = held.error;
  return held;
}

bool MakeInstallFolder(const std::u16string& folder, std::string* other_user) {
  return OpenInstallFolder(folder, other_user).is_open();
}

std::u16string FreeSpaceText(double megabytes) {
  // 2048 shows as 2.00G, while exactly 1024 still shows as 1024.00M.
  if (megabytes > 1024) return obase::StringFormat(kFreeSpaceGigabytesFormat, megabytes / 1024);
  return obase::StringFormat(kFreeSpaceMegabytesFormat, megabytes);
}
