#include "testing/private_x_sockets.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ov_testing {
namespace {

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
  return unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0 &&
         MakeSocketFolder();
}

}  // namespace ov_testing
