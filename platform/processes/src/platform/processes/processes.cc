#include "platform/processes/processes.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "common/path_query.h"
#include "common/scoped_fd.h"
#include "common/user_entry.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/held_folder.h"
#include "platform/fsutil/path_control.h"
#include "platform/fsutil/regular_file.h"
#include "platform/fsutil/write_access.h"
#include "platform/processes/display_name.h"
#include "platform/processes/roots_settings.h"

extern char** environ;

namespace platform {
namespace {

constexpr char kDeletedMark[] = " (deleted)";

bool IsAllDigits(const char* text) {
  if (!*text) return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

std::vector<char*> MakeArgv(std::vector<std::string>& storage) {
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// What the grandchild needs, prepared before fork so the children only make
// async-signal-safe calls.
struct ExecPlan {
  // The program opened by the caller, started as it is (fexecve); -1: the path argv[0].
  int program_fd = -1;
  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  bool replace_environment = false;
  // The user whose rights alone the program gets, in that user's home; none: our own rights.
  std::optional<UserRights> user;
  // Our descriptors the program's process keeps until its exec (sorted, each 3 or more).
  std::vector<int> kept;
};

void WriteErrno(int fd, int error) {
  ssize_t ignored = write(fd, &error, sizeof(error));
  (void)ignored;
}

// Takes the user's groups, gid and uid for good; async-signal-safe. False, with errno set, when
// they cannot be taken or root could be regained.
bool TakeUserRights(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    return false;
  }
  if (setuid(0) == 0 || geteuid() == 0) {
    errno = EPERM;
    return false;
  }
  return true;
}

// Closes every descriptor from `from` up to `to` (inclusive) but none below; async-signal-safe.
void CloseDescriptors(unsigned from, unsigned to) {
  if (from > to) return;
  if (close_range(from, to, 0) == 0) return;
  // Kernels before 5.9: one by one, up to the most this process may hold.
  struct rlimit limit;
  const unsigned most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20))
                            : 1u << 16;
  for (unsigned fd = from; fd <= to && fd < most; ++fd) close(static_cast<int>(fd));
}

// Leaves the child only `kept` (sorted, each 3 or more) of our descriptors and the standard
// streams on /dev/null; async-signal-safe. False when /dev/null cannot be had.
bool KeepOnlyDescriptors(const std::vector<int>& kept) {
  // Not close-on-exec: it may land on a standard stream itself; above them it is closed below.
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) return false;
  for (int stream = 0; stream < 3; ++stream) {
    if (dup2(null_fd, stream) != stream) return false;
  }
  unsigned from = 3;
  for (const int fd : kept) {
    CloseDescriptors(from, static_cast<unsigned>(fd) - 1);
    from = static_cast<unsigned>(fd) + 1;
  }
  CloseDescriptors(from, ~0U);
  return true;
}

// The sorted descriptors of `fds` that are 3 or more, each once: what KeepOnlyDescriptors takes.
std::vector<int> SortedAboveStreams(std::vector<int> fds) {
  std::sort(fds.begin(), fds.end());
  fds.erase(std::unique(fds.begin(), fds.end()), fds.end());
  fds.erase(fds.begin(), std::lower_bound(fds.begin(), fds.end(), 3));
  return fds;
}

std::atomic<bool (*)()> before_user_ids_check{nullptr};

// Makes the calling child `user`'s process alone: it lets go of every descriptor of ours but
// `kept` (from SortedAboveStreams; root's files, sockets and terminal are no business of the
// user's), puts its standard streams on /dev/null and makes itself not dumpable, so the user can
// neither trace it nor read its memory, a copy of root's; only then it takes the user's groups,
// gid and uid for good. Async-signal-safe and allocation-free. The caller is a fork child, never
// a vfork child: between the id change and the second prctl the kernel may have made it dumpable
// (fs.suid_dumpable=1), and the user who may then write its memory must not reach a process that
// stays root through memory they share. False, with errno set, when a step fails.
bool BecomeUserAlone(const UserRights& user, const std::vector<int>& kept) {
  if (!KeepOnlyDescriptors(kept) || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return false;
  if (bool (*check)() = before_user_ids_check.load(); check && !check()) {
    errno = ECANCELED;
    return false;
  }
  if (!TakeUserRights(user.uid, user.gid, user.groups)) return false;
  // The kernel sets the flag back to fs.suid_dumpable when the ids change: once more, as the user.
  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

// Runs in the child of the single-threaded intermediate, with the rights the program gets. It
// writes its own start error into the close-on-exec `error_fd`: the pipe closes at a successful
// exec and carries the errno otherwise, whether this child shares the intermediate's memory (vfork)
// or has a copy of it (fork, as sanitizers make of vfork).
[[noreturn]] void RunGrandchild(ExecPlan& plan, char* const* argv, char* const* envp, int error_fd,
                                int null_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGCHLD, SIG_DFL);
  // A user's program has its streams on /dev/null already (BecomeUserAlone).
  if (!plan.user && null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
  }
  // Everything but the standard streams goes away at exec.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // Older kernels: our own descriptors are opened close-on-exec anyway.
  }
  if (plan.program_fd >= 0) {
    // Open across the exec, in this child only: the kernel starts a "#!" script's interpreter
    // with /dev/fd/<n>, which it must still be able to open.
    if (fcntl(plan.program_fd, F_SETFD, 0) != 0) {
      WriteErrno(error_fd, errno);
      _exit(127);
    }
    fexecve(plan.program_fd, argv, plan.replace_environment ? envp : environ);
  } else if (plan.replace_environment) {
    execve(argv[0], argv, envp);
  } else {
    execv(argv[0], argv);
  }
  WriteErrno(error_fd, errno);
  _exit(127);
}

// The intermediate child: starts the program in a session of its own and exits, so the program
// is not our child. For a user's program it takes the user's rights itself, in the user's home
// (else "/"), before it starts the program: the process that takes the ids is our fork child, and
// the program's vfork child shares memory with a process that is the user's already. vfork spares
// a copy of our page tables for a process that is replaced at once.
[[noreturn]] void RunIntermediate(ExecPlan& plan, char* const* argv, char* const* envp,
                                  int error_fd, int null_fd) {
  setsid();
  if (plan.user && (!BecomeUserAlone(*plan.user, plan.kept) ||
                    (chdir(plan.user->home.c_str()) != 0 && chdir("/") != 0))) {
    WriteErrno(error_fd, errno);
    _exit(127);
  }
  const pid_t grandchild = vfork();
  if (grandchild == 0) RunGrandchild(plan, argv, envp, error_fd, null_fd);
  if (grandchild < 0) WriteErrno(error_fd, errno);
  _exit(0);
}

// `fd` itself when it is above the standard streams, else a close-on-exec copy above them (`fd`
// is closed); -1 when `fd` is or no copy can be had.
int MovedAboveStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int above = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  close(fd);
  errno = error;
  return above;
}

// fork, setsid, vfork and exec, so the program is detached and leaves no zombie. The pipe's
// write end is held until the program has execed (or failed to), so reading it to its end
// waits for the outcome; a start error comes back as its errno.
int Spawn(ExecPlan& plan) {
  std::vector<char*> argv = MakeArgv(plan.argv_storage);
  std::vector<char*> envp = MakeArgv(plan.env_storage);
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return ShellOpenErrorFromErrno(errno);
  // The child puts its standard streams on /dev/null: a pipe end among them (we were started
  // with one closed) would be lost there, and a failed start taken for a good one.
  error_pipe[0] = MovedAboveStreams(error_pipe[0]);
  error_pipe[1] = MovedAboveStreams(error_pipe[1]);
  if (error_pipe[0] < 0 || error_pipe[1] < 0) {
    const int error = errno;
    for (const int end : error_pipe) {
      if (end >= 0) close(end);
    }
    return ShellOpenErrorFromErrno(error);
  }
  const int null_fd = MovedAboveStreams(open("/dev/null", O_RDWR | O_CLOEXEC));
  plan.kept = SortedAboveStreams({error_pipe[1], plan.program_fd});
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(error_pipe[0]);
    close(error_pipe[1]);
    if (null_fd >= 0) close(null_fd);
    return ShellOpenErrorFromErrno(error);
  }
  if (child == 0) {
    close(error_pipe[0]);
    RunIntermediate(plan, argv.data(), envp.data(), error_pipe[1], null_fd);
  }
  close(error_pipe[1]);
  if (null_fd >= 0) close(null_fd);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  size_t got = 0;
  while (got < sizeof(error)) {
    ssize_t n = read(error_pipe[0], reinterpret_cast<char*>(&error) + got, sizeof(error) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(error_pipe[0]);
  if (got == sizeof(error)) return ShellOpenErrorFromErrno(error);
  return kShellOpenOk;
}

std::string EnvOrEmpty(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

bool ReadableBy(const std::string& path, uid_t uid, gid_t gid) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (st.st_uid == uid) return (st.st_mode & S_IRUSR) != 0;
  if (st.st_gid == gid) return (st.st_mode & S_IRGRP) != 0;
  return (st.st_mode & S_IROTH) != 0;
}

// The user's own session values, never root's: XDG_RUNTIME_DIR their runtime folder
// /run/user/<uid> where it is a folder of theirs that no one else but root can change, and
// DBUS_SESSION_BUS_ADDRESS the session bus socket in it where that socket is theirs, looked at in
// the folder as held.
std::vector<std::string> UsersSessionEnvironment(const UserRights& user) {
  const std::string runtime = "/run/user/" + std::to_string(user.uid);
  const common::ScopedFd folder(
      open(runtime.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!folder.is_valid() || fstat(folder.get(), &st) != 0 || st.st_uid != user.uid ||
      !WhoCanChange(runtime, user.uid).root_only())
    return {};
  std::vector<std::string> session = {"XDG_RUNTIME_DIR=" + runtime};
  if (fstatat(folder.get(), "bus", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
      st.st_uid == user.uid)
    session.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
  return session;
}

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
}

// Whether `child` ends by `deadline`. A stopped child does not end: only its exit counts.
bool EndsBy(pid_t child, Clock::time_point deadline) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (pidfd >= 0) {
    pollfd fd{pidfd, POLLIN, 0};
    int ready = 0;
    do {
      ready = poll(&fd, 1, MillisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    return ready > 0;
  }
  // Kernels before 5.3 have no pidfd: look now and then, without reaping.
  for (long pause_ms = 1;; pause_ms = std::min(pause_ms * 2, 50L)) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child)
      return true;
    const long nap_ms = std::min<long>(MillisecondsLeft(deadline), pause_ms);
    if (nap_ms == 0) return false;
    const timespec nap{nap_ms / 1000, (nap_ms % 1000) * 1000000};
    nanosleep(&nap, nullptr);
  }
}

// Reaps `child`, killing it first when it has not ended by `deadline`: its wait status, or
// nullopt when it had to be killed.
std::optional<int> ReapBy(pid_t child, Clock::time_point deadline) {
  const bool ended = EndsBy(child, deadline);
  if (!ended) kill(child, SIGKILL);  // SIGKILL ends a stopped process too
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return std::nullopt;
  return status;
}

// Forks a child that becomes `user`'s alone (BecomeUserAlone, keeping `kept`) and exits with the
// status (0 to 125) `work` returns there, or 126 when the rights could not be taken. The child's
// pid, or -1.
pid_t ForkWithUserRights(const UserRights& user, const std::vector<int>& kept,
                         const std::function<int()>& work) {
  // Worked out before the fork: the child allocates nothing.
  const std::vector<int> kept_above_streams = SortedAboveStreams(kept);
  const pid_t child = fork();
  if (child != 0) return child;
  if (!BecomeUserAlone(user, kept_above_streams)) _exit(126);
  const int status = work();
  _exit(status >= 0 && status <= 125 ? status : 125);
}

// The status (0 to 125) `work` returns in a child holding only `user`'s rights and, of our
// descriptors, only `kept`; -1 when the rights could not be taken or the child did not end by
// `deadline`.
int RunInChildWithUserRights(const UserRights& user, const std::function<int()>& work,
                             Clock::time_point deadline, const std::vector<int>& kept = {}) {
  const pid_t child = ForkWithUserRights(user, kept, work);
  if (child < 0) return -1;
  const std::optional<int> status = ReapBy(child, deadline);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) > 125) return -1;
  return WEXITSTATUS(*status);
}

// Copies the regular file at `path` into `out_fd` with plain file calls (a forked child's work):
// 0 when all of it went, 1 otherwise, or when it holds more than `max_bytes`.
int CopyRegularFile(const std::string& path, size_t max_bytes, int out_fd) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return 1;
  char buffer[4096];
  size_t copied = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || (copied += static_cast<size_t>(got)) > max_bytes) {
      close(fd);
      return got == 0 ? 0 : 1;
    }
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n = write(out_fd, buffer + sent, static_cast<size_t>(got - sent));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fd);
        return 1;
      }
      sent += n;
    }
  }
}

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> processes;
  DIR* proc = opendir("/proc");
  if (!proc) return processes;
  while (struct dirent* entry = readdir(proc)) {
    if (!IsAllDigits(entry->d_name)) continue;
    std::string link = std::string("/proc/") + entry->d_name + "/exe";
    const std::optional<std::string> target = common::ReadLinkTarget(link);
    if (!target || target->empty()) continue;
    std::string path = *target;
    const size_t mark = sizeof(kDeletedMark) - 1;
    if (path.size() > mark && path.compare(path.size() - mark, mark, kDeletedMark) == 0) {
      path.resize(path.size() - mark);
    }
    processes.push_back({static_cast<pid_t>(atol(entry->d_name)), std::move(path)});
  }
  closedir(proc);
  return processes;
}

bool KillProcess(pid_t pid) {
  if (pid <= 0 || pid == getpid()) return false;
  return kill(pid, SIGKILL) == 0;
}

bool ProcessRuns(pid_t pid, const std::vector<FileIdentity>& programs) {
  struct stat running;
  if (pid <= 0 || stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &running) != 0)
    return false;
  const FileIdentity identity{running.st_dev, running.st_ino};
  return std::find(programs.begin(), programs.end(), identity) != programs.end();
}

bool KillProcessRunning(pid_t pid, const std::vector<FileIdentity>& programs) {
  if (pid <= 0 || pid == getpid()) return false;
  const common::ScopedFd held(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!held.is_valid() || !ProcessRuns(pid, programs)) return false;
  return syscall(SYS_pidfd_send_signal, held.get(), SIGKILL, nullptr, 0) == 0;
}

int ShellOpenErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return 2;
    case EACCES:
    case EPERM:
      return 5;
    case ENOMEM:
      return 8;
    case ENOEXEC:
      return 11;
    default:
      return 31;
  }
}

int ShellOpen(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return 2;
  ExecPlan plan;
  plan.argv_storage.push_back(program);
  plan.argv_storage.insert(plan.argv_storage.end(), args.begin(), args.end());
  return Spawn(plan);
}

int ShellOpenFile(int program_fd, const std::string& name, const std::vector<std::string>& args) {
  if (program_fd < 0 || name.empty()) return 2;
  // The started program's standard streams are put in place of descriptors 0 to 2 first.
  common::ScopedFd above_streams(fcntl(program_fd, F_DUPFD_CLOEXEC, 3));
  if (!above_streams.is_valid()) return ShellOpenErrorFromErrno(errno);
  ExecPlan plan;
  plan.program_fd = above_streams.get();
  plan.argv_storage.push_back(name);
  plan.argv_storage.insert(plan.argv_storage.end(), args.begin(), args.end());
  return Spawn(plan);
}

int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               std::chrono::milliseconds limit) {
  if (program.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv = MakeArgv(storage);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  const std::optional<int> status = ReapBy(pid, Clock::now() + limit);
  if (!status || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}

std::optional<UserRights> LookUpUserRights(uid_t uid) {
  const std::optional<common::UserEntry> entry = common::LookUpUserEntry(uid);
  if (!entry) return std::nullopt;
  UserRights user;
  user.uid = entry->uid;
  user.gid = entry->gid;
  user.name = entry->name;
  user.home = entry->home.empty() ? "/" : entry->home;
  user.shell = entry->shell.empty() ? "/bin/sh" : entry->shell;
  int count = 64;
  user.groups.resize(static_cast<size_t>(count));
  if (getgrouplist(user.name.c_str(), user.gid, user.groups.data(), &count) < 0) {
    user.groups.resize(static_cast<size_t>(count));
    if (getgrouplist(user.name.c_str(), user.gid, user.groups.data(), &count) < 0) count = 0;
  }
  user.groups.resize(static_cast<size_t>(count));
  if (user.groups.empty()) user.groups.push_back(user.gid);
  return user;
}

std::vector<std::string> UsersProgramEnvironment(const UserRights& user,
                                                 const std::string& display) {
  std::vector<std::string> env = {"HOME=" + user.home, "USER=" + user.name, "LOGNAME=" + user.name,
                                  "SHELL=" + user.shell, "PATH=/usr/local/bin:/usr/bin:/bin"};
  for (const std::string& entry : AllowedEnvironment(environ)) {
    if (IsLocaleVariable(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  return env;
}

bool RunWithUserRights(const UserRights& user, const std::function<bool()>& work,
                       std::chrono::milliseconds limit, const std::vector<int>& kept) {
  // Without root we hold no rights but our own: nothing to leave behind in a child.
  if (geteuid() != 0) return user.uid == geteuid() && work();
  return RunInChildWithUserRights(
             user, [&work] { return work() ? 0 : 1; }, Clock::now() + limit, kept) == 0;
}

namespace {

// SetRightsDecisionSeamForTesting's seam; set while no decision is being taken.
std::function<void(const std::string& path, bool decided)>& RightsDecisionSeam() {
  static auto* const seam = new std::function<void(const std::string&, bool)>;  // never freed
  return *seam;
}

ActingRights DecideRightsToActAt(const std::string& path, std::optional<uid_t> named_by) {
  const auto users = [](uid_t uid, const std::string& why) {
    ActingRights rights;
    if (std::optional<UserRights> user = LookUpUserRights(uid)) {
      rights.whose = ActingRights::Whose::kUsers;
      rights.user = std::move(*user);
      rights.why = why;
    } else {
      rights.whose = ActingRights::Whose::kNobodys;
      rights.why = why + ", a user the user database does not know";
    }
    return rights;
  };
  if (geteuid() != 0) return {};
  if (named_by && *named_by != 0) {
    return users(*named_by, path + " was named by uid " + std::to_string(*named_by));
  }
  const PathControl control = WhoCanChange(path);
  if (control.root_only()) return {};
  if (control.owner) return users(*control.owner, control.Describe());
  ActingRights no_one;
  no_one.whose = ActingRights::Whose::kNobodys;
  no_one.why = control.Describe();
  return no_one;
}

}  // namespace

ActingRights RightsToActAt(const std::string& path, std::optional<uid_t> named_by) {
  const auto& seam = RightsDecisionSeam();
  if (seam) seam(path, false);
  ActingRights rights = DecideRightsToActAt(path, named_by);
  if (seam) seam(path, true);
  return rights;
}

void SetRightsDecisionSeamForTesting(
    std::function<void(const std::string& path, bool decided)> seam) {
  RightsDecisionSeam() = std::move(seam);
}

int RunWithRightsForStatus(const ActingRights& rights, const std::function<int()>& work,
                           std::chrono::milliseconds limit) {
  switch (rights.whose) {
    case ActingRights::Whose::kOurs:
      return work();
    case ActingRights::Whose::kUsers:
      if (geteuid() != 0) return rights.user.uid == geteuid() ? work() : -1;
      return RunInChildWithUserRights(rights.user, work, Clock::now() + limit);
    case ActingRights::Whose::kNobodys:
      break;
  }
  return -1;
}

bool RunWithRights(const ActingRights& rights, const std::function<bool()>& work,
                   std::chrono::milliseconds limit) {
  return RunWithRightsForStatus(
             rights, [&work] { return work() ? 0 : 1; }, limit) == 0;
}

std::optional<std::string> ReadFileWithRights(const ActingRights& rights, const std::string& path,
                                              size_t max_bytes, std::chrono::milliseconds limit) {
  if (rights.whose == ActingRights::Whose::kNobodys) return std::nullopt;
  std::string text;
  if (rights.whose == ActingRights::Whose::kOurs && geteuid() == 0) {
    // In its folder as our own walk holds it, the file judged too: a name made on the way after
    // the rights were decided leads root nowhere.
    const HeldFolder folder = WalkToActIn(DirectoryOf(path));
    if (!folder.is_open()) return std::nullopt;
    PathControl control;
    const common::ScopedFd file = OpenJudgedFileAt(folder, BaseNameOf(path), &control);
    if (!file.is_valid() || !ReadOpenedRegularFile(file.get(), max_bytes, &text))
      return std::nullopt;
    return text;
  }
  if (rights.whose == ActingRights::Whose::kOurs || geteuid() != 0) {
    // Not root, a user's rights can only be our own.
    if (rights.whose == ActingRights::Whose::kUsers && rights.user.uid != geteuid()) {
      return std::nullopt;
    }
    if (!ReadRegularFile(path, max_bytes, &text)) return std::nullopt;
    return text;
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + limit;
  const int write_fd = pipe_fds[1];
  const pid_t child = ForkWithUserRights(
      rights.user, {write_fd}, [&] { return CopyRegularFile(path, max_bytes, write_fd); });
  if (child < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return std::nullopt;
  }
  close(write_fd);
  // Until the end of the file, the deadline, or more than the file may hold.
  pollfd fd{pipe_fds[0], POLLIN, 0};
  bool whole = false;
  while (text.size() <= max_bytes) {
    const int ready = poll(&fd, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t got = read(pipe_fds[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  const std::optional<int> status = ReapBy(child, whole ? deadline : Clock::now());
  if (!whole || text.size() > max_bytes || !status || !WIFEXITED(*status) ||
      WEXITSTATUS(*status) != 0)
    return std::nullopt;
  return text;
}

LaunchOutcome LaunchAsDesktopUser(const std::string& program, const std::vector<std::string>& args,
                                  std::optional<uid_t> desktop_uid) {
  LaunchOutcome outcome;
  if (geteuid() != 0) {
    outcome.code = ShellOpen(program, args);
    outcome.mode = outcome.code > 32 ? LaunchMode::kStartedPlainly : LaunchMode::kFailed;
    return outcome;
  }
  if (!desktop_uid || *desktop_uid == 0) {
    outcome.mode = LaunchMode::kNoDesktopUser;
    return outcome;
  }
  const std::optional<UserRights> user = LookUpUserRights(*desktop_uid);
  if (!user) {
    outcome.mode = LaunchMode::kNoDesktopUser;
    return outcome;
  }
  ExecPlan plan;
  plan.replace_environment = true;
  plan.user = user;

  plan.argv_storage.push_back(program);
  plan.argv_storage.insert(plan.argv_storage.end(), args.begin(), args.end());
  // The name that reaches the display's server alone, as every program root starts there gets.
  const std::optional<DisplayName> display = ParseDisplayName(EnvOrEmpty("DISPLAY"));
  auto& env = plan.env_storage;
  env = UsersProgramEnvironment(*user, display ? display->Canonical() : "");
  // The file the display was named with, not the copy root's own process reads it from; never a
  // relative name, which would lead wherever the current folder is.
  std::string xauthority = StartedEnvironmentValue("XAUTHORITY");
  if (!xauthority.empty() && xauthority[0] == '/' && ReadableBy(xauthority, user->uid, user->gid)) {
    env.push_back("XAUTHORITY=" + xauthority);
  }
  const std::vector<std::string> session = UsersSessionEnvironment(*user);
  env.insert(env.end(), session.begin(), session.end());
  outcome.code = Spawn(plan);
  outcome.mode = outcome.code > 32 ? LaunchMode::kStartedAsDesktopUser : LaunchMode::kFailed;
  return outcome;
}

std::string ProgramFile::Why() const {
  switch (error) {
    case 0:
      return "";
    case ENOENT:
      return path + " is not found";
    case EACCES:
      return path + " is not a program";
    case EPERM:
      return control.Describe();
    case EINVAL:
      return path + " is not an absolute path";
    default:
      return path + ": " + std::strerror(error);
  }
}

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxProgramLinks = 40;

std::string JoinedPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Whether the regular file open at `fd` (`st` its fstat) may be run by us.
bool Executable(int fd, const struct stat& st) {
  if (faccessat(fd, "", X_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return true;
  // A kernel without faccessat2: any execute bit, as root's own check takes it.
  if (errno != EINVAL && errno != ENOSYS) return false;
  return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// OpenProgram for the absolute `path`: in its folder as our walk holds it (as root judged), the
// file judged on its descriptor, and a link in its last name followed as the walk follows one.
ProgramFile OpenProgramAt(std::string path) {
  for (int links = 0; links <= kMaxProgramLinks; ++links) {
    ProgramFile program;
    program.path = path;
    const HeldFolder folder = WalkToActIn(DirectoryOf(path));
    if (!folder.is_open()) {
      program.error = folder.error;
      program.control = folder.control;
      return program;
    }
    const std::string name = BaseNameOf(path);
    program.path = JoinedPath(folder.path, name);
    program.file = OpenJudgedFileAt(folder, name, &program.control);
    if (program.file.is_valid()) {
      struct stat st;
      if (fstat(program.file.get(), &st) != 0 || !Executable(program.file.get(), st)) {
        program.file.Close();
        program.error = EACCES;
      }
      return program;
    }
    program.error = errno;
    if (program.error != ELOOP) return program;
    // A link: judged, as root's walk judges one, by its owner in the folder judged.
    struct stat st;
    const std::optional<std::string> target = common::ReadLinkTargetAt(folder.folder.get(), name);
    if (fstatat(folder.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !target ||
        target->empty()) {
      program.error = ENOENT;
      return program;
    }
    if (folder.judged) {
      if (std::optional<PathControl> others = OtherWritersOf(program.path, -1, st)) {
        program.control = std::move(*others);
        program.error = EPERM;
        return program;
      }
    }
    const std::string& link = *target;
    path = link[0] == '/' ? link : JoinedPath(folder.path, link);
  }
  ProgramFile program;
  program.path = path;
  program.error = ELOOP;
  return program;
}

}  // namespace

ProgramFile OpenProgram(const std::string& name) {
  const bool root = geteuid() == 0;
  if (name.find('/') != std::string::npos) {
    if (name[0] == '/') return OpenProgramAt(name);
    ProgramFile program;
    program.path = name;
    // As root a relative name leads wherever the current folder is: it names nothing.
    program.error = root ? EINVAL : ENOENT;
    if (root) return program;
    if (const std::optional<std::string> here = common::CurrentFolder()) {
      return OpenProgramAt(JoinedPath(*here, name));
    }
    return program;
  }
  const char* variable = getenv("PATH");
  const std::string folders = root ? kRootsPath : variable ? variable : "/bin:/usr/bin";
  // Like execvp: on past a folder without it or a file that is no program, to the first found.
  int error = ENOENT;
  size_t start = 0;
  while (!name.empty() && start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    start = end + 1;
    ProgramFile program = OpenProgram(JoinedPath(folder, name));
    if (program.error != ENOENT && program.error != ENOTDIR && program.error != EACCES)
      return program;
    if (program.error == EACCES) error = EACCES;
  }
  ProgramFile missing;
  missing.path = name;
  missing.error = error;
  return missing;
}

pid_t StartProgram(const std::optional<UserRights>& user, int program_fd,
                   const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   int out_fd) {
  // Worked out before the fork: the child allocates nothing.
  std::vector<std::string> argv_storage = argv;
  std::vector<std::string> env_storage = env;
  const std::vector<char*> args = MakeArgv(argv_storage);
  const std::vector<char*> envp = MakeArgv(env_storage);
  const common::ScopedFd program(fcntl(program_fd, F_DUPFD_CLOEXEC, 3));
  const int out = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
  if (!program.is_valid() || out < 0) {
    if (out >= 0) close(out);
    return -1;
  }
  const std::vector<int> kept = SortedAboveStreams({out, program.get()});
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    const bool ready =
        user ? BecomeUserAlone(*user, kept) && (chdir(user->home.c_str()) == 0 || chdir("/") == 0)
             : KeepOnlyDescriptors(kept);
    // After the ids changed, which clear it; a parent already gone is seen by getppid.
    if (!ready || dup2(out, 1) != 1 || prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 ||
        getppid() != parent)
      _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Open across the exec: a "#!" script's interpreter opens it as /dev/fd/<n>.
    if (fcntl(program.get(), F_SETFD, 0) == 0) fexecve(program.get(), args.data(), envp.data());
    _exit(127);
  }
  // Here too, so the group is there before the caller may signal it.
  if (child > 0) setpgid(child, child);
  close(out);
  return child;
}

void SetBeforeUserIdsCheckForTesting(bool (*check)()) { before_user_ids_check.store(check); }

}  // namespace platform
