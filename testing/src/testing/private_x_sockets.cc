#include "testing/private_x_sockets.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <vector>

#include "common/path_query.h"

extern char** environ;

namespace ov_testing {
namespace {

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  const std::string found = real ? real : "";
  free(real);
  return found;
}

// The names in the machine's /tmp that the process stands on: those its program, its working
// folder and the absolute paths of its environment (its home, TMPDIR, a checkout) lie in; X's own
// names (.X11-unix, .X<n>-lock) are left for the new /tmp's servers.
std::set<std::string> NamesInTmpInUse() {
  std::vector<std::string> paths = {common::ReadLinkTarget("/proc/self/exe").value_or(""),
                                    common::CurrentFolder().value_or("")};
  for (char** entry = environ; *entry; ++entry) {
    const char* value = std::strchr(*entry, '=');
    if (value && value[1] == '/') paths.push_back(value + 1);
  }
  const std::string tmp = RealPath("/tmp") + "/";
  std::set<std::string> names;
  for (const std::string& path : paths) {
    const std::string real = path.empty() ? "" : RealPath(path);
    if (real.compare(0, tmp.size(), tmp) != 0) continue;
    const std::string name = real.substr(tmp.size(), real.find('/', tmp.size()) - tmp.size());
    if (!name.empty() && name.compare(0, 2, ".X") != 0) names.insert(name);
  }
  return names;
}

// A /tmp of the process's own, with each of `names` of the old one bound back where it was, so a
// checkout, build tree or TMPDIR under /tmp is still reached.
bool MountOwnTmp(const std::set<std::string>& names) {
  const int old_tmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (old_tmp < 0) return false;
  bool ok = mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
  const std::string old = "/proc/self/fd/" + std::to_string(old_tmp) + "/";
  for (const std::string& name : names) {
    if (!ok) break;
    struct stat st;
    const std::string at = "/tmp/" + name;
    ok = fstatat(old_tmp, name.c_str(), &st, 0) == 0 &&
         (S_ISDIR(st.st_mode) ? mkdir(at.c_str(), 0700) == 0
                              : mknod(at.c_str(), S_IFREG | 0600, 0) == 0) &&
         mount((old + name).c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
  }
  close(old_tmp);
  return ok;
}

// The new network namespace's loopback is down: brought up, its TCP ports take connections.
bool LoopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

bool MakeSocketFolder() {
  constexpr char kFolder[] = "/tmp/.X11-unix";
  return mkdir(kFolder, 01777) == 0 && chmod(kFolder, 01777) == 0;
}

}  // namespace

std::string PrivateXSocketsWhyNot() {
  if (geteuid() != 0) return "X sockets of a test's own need root";
  const pid_t child = fork();
  if (child == 0) _exit(UsePrivateXSockets() ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return "no mount and network namespaces of a test's own can be made here";
  return "";
}

bool UsePrivateXSockets() {
  // An X authority the process was given (xvfb-run's, under the /tmp left behind) is of no server
  // there: the servers started there ask for none.
  unsetenv("XAUTHORITY");
  const std::set<std::string> in_use = NamesInTmpInUse();
  return unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 && LoopbackUp() &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && MountOwnTmp(in_use) &&
         MakeSocketFolder();
}

}  // namespace ov_testing
