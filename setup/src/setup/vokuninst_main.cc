// The uninstaller the package carries as "uninstall.exe" (the name the menu's entry and the
// Uninstall key give): removes the install in its own folder.
//   uninstall.exe [--help]
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fsutil/atomic_file.h"
#include "setup/uninstall.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/util/at_exit.h"

namespace {

// The package's files, as the build packed them.
const std::vector<std::string>& PackageFiles() {
  static const std::vector<std::string> files = {
#include "setup/package_files.inc"
  };
  return files;
}

constexpr char kUsage[] =
    "usage: uninstall.exe [--help]\n"
    "Removes Orvale会议 installed in this program's folder: its files, its menu and desktop\n"
    "entries, its URL handler, its registry keys and the data it keeps for you.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "uninstall.exe: unknown argument %s\n%s", argv[i], kUsage);
    return 2;
  }
  obase::AtExitManager at_exit;
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) {
    std::fputs("uninstall.exe: cannot tell where it is installed\n", stderr);
    return 1;
  }
  const std::string folder = platform::DirectoryOf(std::string(self, static_cast<size_t>(length)));
  const UninstallResult result = Uninstall(obase::UTF8ToUTF16(folder + "/"), PackageFiles());
  if (result.code != 0) {
    std::fprintf(stderr, "uninstall.exe: %s\n", result.error.c_str());
    return 1;
  }
  for (const std::string& removed : result.removed) std::printf("removed %s\n", removed.c_str());
  for (const std::string& kept : result.kept) std::printf("kept %s\n", kept.c_str());
  std::printf("Orvale会议 is uninstalled from %s\n", folder.c_str());
  return 0;
}
