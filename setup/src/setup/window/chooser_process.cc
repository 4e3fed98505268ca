#include "setup/window/chooser_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "platform/processes/display_owner.h"
#include "platform/processes/processes.h"
#include "setup/main/setup_log.h"

namespace {

void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

pid_t WaitForChild(pid_t pid, int* status) {
  pid_t result;
  do {
    result = waitpid(pid, status, 0);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Whether OpenProgram's `error` says there is no such program to run.
bool NotThere(int error) { return error == ENOENT || error == ENOTDIR || error == EACCES; }

// The most a chooser's answer is taken of: a few paths.
constexpr size_t kMaxOutputBytes = size_t{1} << 20;

}  // namespace

ChooserProcess::Obstacle ChooserProcess::Check(const std::string& program) {
  const platform::ProgramFile file = platform::OpenProgram(program);
  Obstacle obstacle;
  if (NotThere(file.error)) {
    obstacle.missing = program;
  } else {
    obstacle.refused = file.Why();
  }
  return obstacle;
}

ChooserProcess::ChooserProcess() {
  if (pipe2(cancel_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) cancel_pipe_[0] = cancel_pipe_[1] = -1;
}

ChooserProcess::~ChooserProcess() {
  CloseIfOpen(&cancel_pipe_[0]);
  CloseIfOpen(&cancel_pipe_[1]);
}

void ChooserProcess::Cancel() {
  cancelled_ = true;
  const char byte = 1;
  if (cancel_pipe_[1] >= 0) (void)!write(cancel_pipe_[1], &byte, 1);
}

bool ChooserProcess::Run(const std::vector<std::string>& argv, std::string* output) {
  output->clear();
  if (argv.empty() || cancelled_ || cancel_pipe_[0] < 0) return false;
  // The very file judged is started: as root one only root can change.
  const platform::ProgramFile program = platform::OpenProgram(argv[0]);
  if (!program.file.is_valid()) {
    SETUP_LOG_ERR("the chooser %s is not run: %s", argv[0].c_str(), program.Why().c_str());
    return false;
  }
  // Its window is shown on the display with the rights of the display's owner, reached by the
  // name that leads to the server judged alone.
  const platform::DisplayProgramRights rights = platform::RightsForDisplayProgram();
  if (rights.rights.whose == platform::ActingRights::Whose::kNobodys) {
    SETUP_LOG_ERR("the chooser %s is not run: %s", argv[0].c_str(), rights.rights.why.c_str());
    return false;
  }
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  const bool users = rights.rights.whose == platform::ActingRights::Whose::kUsers && geteuid() == 0;
  std::optional<platform::UserRights> user;
  if (users) user = rights.rights.user;
  const pid_t pid =
      platform::StartProgram(user, program.file.get(), argv, rights.environment, out_pipe[1]);
  close(out_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    return false;
  }
  bool finished = ReadOutput(out_pipe[0], output);
  close(out_pipe[0]);
  // A child that closed its output may still linger; a cancel ends it too.
  if (finished) finished = WaitForExitOrCancel(pid);
  // The whole group: a script's own children go with it. A user's process may ignore the signal
  // or leave the group; it is killed for sure.
  if (!finished) kill(-pid, SIGTERM);
  if (!finished && users) kill(pid, SIGKILL);
  int status = 0;
  if (WaitForChild(pid, &status) != pid) return false;
  return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ChooserProcess::WaitForExitOrCancel(pid_t pid) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return !cancelled_;
  pollfd fds[2] = {{pidfd, POLLIN, 0}, {cancel_pipe_[0], POLLIN, 0}};
  bool exited = false;
  while (!exited && !cancelled_) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    exited = fds[0].revents != 0;
  }
  close(pidfd);
  return exited && !cancelled_;
}

bool ChooserProcess::ReadOutput(int fd, std::string* output) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {cancel_pipe_[0], POLLIN, 0}};
  char buffer[4096];
  for (;;) {
    if (cancelled_) return false;
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents) return false;
    if (!fds[0].revents) continue;
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    // More than any answer: what it writes on is not taken, and it is ended.
    if (output->size() + static_cast<size_t>(got) > kMaxOutputBytes) return false;
    output->append(buffer, static_cast<size_t>(got));
  }
}
