#include "testing/private_x_server.h"

#include <errno.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/unix_socket_address.h"

namespace ov_testing {
namespace {

// Xvfb ends within milliseconds of SIGTERM; this bounds a server that does not.
constexpr std::chrono::seconds kEndLimit(10);

// Whether the child `pid` has ended (it stays to be reaped) within `limit`.
bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd fd{pidfd, POLLIN, 0};
    int ready = 0;
    do {
      ready = poll(&fd, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    return ready > 0;
  }
  // Kernels before 5.3 have no pidfd: look now and then, without reaping.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A display number for a server without its abstract socket, which Xvfb's own pick cannot give: it
// finds a number free by binding its abstract socket, and takes over a socket file it finds at a
// number whose abstract socket is free (another server's too). Far above the numbers Xvfb picks
// (from 0) and xvfb-run takes (from 99), one with no lock file, socket file or abstract socket;
// empty when none is found.
std::string NumberWithoutAbstractSocket() {
  constexpr int kFirst = 1000, kCount = 1000;
  for (int i = 0; i < kCount; ++i) {
    const std::string number = std::to_string(kFirst + (getpid() + i) % kCount);
    struct stat st;
    if (lstat(("/tmp/.X" + number + "-lock").c_str(), &st) == 0 ||
        lstat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0)
      continue;
    const std::optional<common::UnixSocketAddress> address =
        common::AbstractSocketAddress("/tmp/.X11-unix/X" + number);
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool free =
        probe >= 0 && address &&
        bind(probe, reinterpret_cast<const sockaddr*>(&address->address), address->length) == 0;
    if (probe >= 0) close(probe);
    if (free) return number;
  }
  return "";
}

}  // namespace

PrivateXServer::PrivateXServer(std::optional<uid_t> user, XListening listening) {
  // The socket folder is root's, as the system makes it at boot; a user's server would make it
  // the user's, and every root process would then judge the machine's displays another user's.
  if (user && geteuid() == 0 && mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
  // Made before the fork: the child of a threaded process only execs.
  std::vector<std::string> words = {"Xvfb", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
  if (listening != XListening::kAbstractAndFile) {
    const std::string number = NumberWithoutAbstractSocket();
    if (number.empty()) return;
    words.insert(words.end(), {":" + number, "-nolisten", "local"});
    if (listening == XListening::kTcpOnly)
      words.insert(words.end(), {"-listen", "tcp", "-nolisten", "unix"});
  }
  int report[2];
  if (pipe(report) != 0) return;
  words.insert(words.end(), {"-displayfd", std::to_string(report[1])});
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    close(report[0]);
    // Nothing else of the starter's stays open in the server, which may outlive it (a death
    // test's child that ends with _exit): its end of the death test's pipe would keep the
    // parent waiting for the child's word.
    const unsigned kept = static_cast<unsigned>(report[1]);
    if (kept > 3) syscall(SYS_close_range, 3u, kept - 1, 0u);
    syscall(SYS_close_range, kept + 1, ~0u, 0u);
    // A mask or an ignored SIGTERM inherited from the forking thread would outlive the exec and
    // keep the server from ending cleanly.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGTERM, SIG_DFL);
    if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0))
      _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(report[1]);
  if (pid_ < 0) {
    close(report[0]);
    return;
  }
  starter_ = getpid();
  // Xvfb writes the display number and a newline once it accepts connections; EOF means it died.
  std::string number;
  char c;
  while (read(report[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(report[0]);
  if (!number.empty()) display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() { Kill(); }

void PrivateXServer::Kill() {
  if (pid_ <= 0 || getpid() != starter_) return;
  kill(pid_, SIGTERM);
  if (!EndsWithin(pid_, kEndLimit)) {
    std::fprintf(stderr, "Xvfb %s did not end on SIGTERM; killed, its socket may stay\n",
                 display_.c_str());
    kill(pid_, SIGKILL);
  }
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace ov_testing
