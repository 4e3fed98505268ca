#include "platform/processes/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/kcmp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "common/scoped_fd.h"
#include "common/unix_socket_address.h"
#include "common/user_entry.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/processes/roots_settings.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

bool IsListed(pid_t pid, std::string* exe = nullptr) {
  for (const ProcessEntry& p : ListProcesses()) {
    if (p.pid == pid) {
      if (exe) *exe = p.executable;
      return true;
    }
  }
  return false;
}

// A folder under /tmp that other users can reach (the build tree may not be).
std::string WriteScript(const std::string& path, const std::string& body) {
  EXPECT_TRUE(ov_testing::WriteFile(path, "#!/bin/sh\n" + body));
  chmod(path.c_str(), 0755);
  return path;
}

TEST(Processes, ListsAChildByItsExecutablePathAndKillsIt) {
  ov_testing::TempDir dir;
  fs::create_directories(dir.Child("apps"));
  std::string exe = dir.Child("apps/helper.exe");
  fs::copy_file("/bin/sleep", exe);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(exe.c_str(), "OrvaleRovoriv.exe", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return IsListed(child, &seen) && seen == exe; })) << seen;

  EXPECT_TRUE(KillProcess(child));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
}

TEST(Processes, AReplacedImageKeepsItsPath) {
  ov_testing::TempDir dir;
  std::string exe = dir.Child("replaced.exe");
  fs::copy_file("/bin/sleep", exe);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(exe.c_str(), "x", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(ov_testing::WaitUntil([&] {
    std::string seen;
    return IsListed(child, &seen) && seen == exe;
  }));
  fs::remove(exe);
  std::string seen;
  EXPECT_TRUE(IsListed(child, &seen));
  EXPECT_EQ(exe, seen);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// A child running `exe` (argv[0] "OrvaleRovoriv.exe") until killed, once it runs it.
pid_t StartRunning(const std::string& exe) {
  const pid_t child = fork();
  if (child == 0) {
    execl(exe.c_str(), "OrvaleRovoriv.exe", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return IsListed(child, &seen) && seen == exe; })) << seen;
  return child;
}

bool StillRuns(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// Root ends only processes that run the installed file itself, judged by the file, not by its
// path or its contents: a copy elsewhere (another user's own, say) is neither counted nor ended,
// and nor is an earlier file that stood at the installed path.
TEST(Processes, OnlyProcessesRunningTheInstalledFileCountAndAreEnded) {
  ov_testing::TempDir dir;
  fs::create_directories(dir.Child("apps"));
  fs::create_directories(dir.Child("own"));
  const std::string installed = dir.Child("apps/OrvaleRovoriv.exe");
  const std::string copy = dir.Child("own/OrvaleRovoriv.exe");
  fs::copy_file("/bin/sleep", installed);
  fs::copy_file("/bin/sleep", copy);
  const pid_t earlier = StartRunning(installed);
  // The installed file replaced, as an update does: the running process keeps the old one.
  fs::copy_file("/bin/sleep", dir.Child("apps/new"));
  fs::rename(dir.Child("apps/new"), installed);
  const pid_t current = StartRunning(installed);
  const pid_t elsewhere = StartRunning(copy);
  struct stat file;
  ASSERT_EQ(0, stat(installed.c_str(), &file));
  const std::vector<FileIdentity> programs = {{file.st_dev, file.st_ino}};

  EXPECT_TRUE(ProcessRuns(current, programs));
  EXPECT_FALSE(ProcessRuns(elsewhere, programs));
  EXPECT_FALSE(ProcessRuns(earlier, programs));
  EXPECT_FALSE(ProcessRuns(getpid(), programs));
  EXPECT_FALSE(ProcessRuns(current, {}));
  EXPECT_FALSE(ProcessRuns(0, programs));

  EXPECT_FALSE(KillProcessRunning(elsewhere, programs));
  EXPECT_FALSE(KillProcessRunning(earlier, programs));
  EXPECT_TRUE(StillRuns(elsewhere));
  EXPECT_TRUE(StillRuns(earlier));
  EXPECT_TRUE(KillProcessRunning(current, programs));
  int status = 0;
  ASSERT_EQ(current, waitpid(current, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Ended, it runs nothing; and never ourselves, whatever we run.
  EXPECT_FALSE(KillProcessRunning(current, programs));
  struct stat own;
  ASSERT_EQ(0, stat("/proc/self/exe", &own));
  EXPECT_FALSE(KillProcessRunning(getpid(), {{own.st_dev, own.st_ino}}));
  for (const pid_t pid : {elsewhere, earlier}) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

TEST(Processes, NeverKillsItselfOrAGroup) {
  EXPECT_FALSE(KillProcess(getpid()));
  EXPECT_FALSE(KillProcess(0));
  EXPECT_FALSE(KillProcess(-1));
}

TEST(Processes, ShellOpenStartsDetachedWithItsArguments) {
  ov_testing::TempDir dir;
  std::string out = dir.Child("out.txt");
  std::string script = WriteScript(
      dir.Child("run.sh"), "printf '%s|' \"$@\" > \"$OUT.part\"; mv \"$OUT.part\" \"$OUT\"\n");
  setenv("OUT", out.c_str(), 1);
  EXPECT_EQ(kShellOpenOk, ShellOpen(script, {"/quiet", "/norestart", "a b"}));
  unsetenv("OUT");
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return fs::exists(out); }));
  std::string text;
  ASSERT_TRUE(ov_testing::ReadFile(out, &text));
  EXPECT_EQ("/quiet|/norestart|a b|", text);
}

// The program opened is the one started, a "#!" script too (its interpreter reads it through the
// descriptor), whatever its name leads to by then; the start stays detached with its arguments.
TEST(Processes, ShellOpenFileStartsTheVeryFileOpened) {
  ov_testing::TempDir dir;
  const std::string out = dir.Child("out.txt");
  const std::string replaced = dir.Child("replaced.ran");
  const std::string script =
      WriteScript(dir.Child("run.sh"), "printf '%s|' \"$@\" > '" + out + ".part'; mv '" + out +
                                           ".part' '" + out + "'\n");
  const int fd = open(script.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  WriteScript(dir.Child("other.sh"), "touch '" + replaced + "'\n");
  ASSERT_EQ(0, rename(dir.Child("other.sh").c_str(), script.c_str()));
  EXPECT_EQ(kShellOpenOk, ShellOpenFile(fd, script, {"/quiet", "a b"}));
  // Ours keeps close-on-exec: only the started program holds it across the exec.
  EXPECT_EQ(FD_CLOEXEC, fcntl(fd, F_GETFD));
  close(fd);
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return fs::exists(out); }));
  EXPECT_EQ("/quiet|a b|", ov_testing::FileContents(out));
  EXPECT_FALSE(fs::exists(replaced));
  EXPECT_EQ(2, ShellOpenFile(-1, script, {}));
}

// Programs that cannot start, in a folder `dir` that every user may enter, and the code each
// start gives.
struct StartFailure {
  const char* what;
  std::string program;
  int code;
};

std::vector<StartFailure> StartFailures(const ov_testing::TempDir& dir) {
  EXPECT_TRUE(ov_testing::WriteFile(dir.Child("plain.txt"), "text"));
  chmod(dir.Child("plain.txt").c_str(), 0644);
  EXPECT_TRUE(ov_testing::WriteFile(dir.Child("garbage.exe"), "\x01\x02\x03 not a program"));
  chmod(dir.Child("garbage.exe").c_str(), 0755);
  fs::create_directories(dir.Child("folder.exe"));
  return {
      {"missing", dir.Child("missing.exe"), 2},
      {"under a file", dir.Child("plain.txt/app.exe"), 2},
      {"not executable", dir.Child("plain.txt"), 5},
      {"a folder", dir.Child("folder.exe"), 5},
      {"not a program", dir.Child("garbage.exe"), 11},
  };
}

TEST(Processes, ShellOpenReportsWhyAProgramCouldNotStart) {
  ov_testing::TempDir dir;
  EXPECT_EQ(2, ShellOpen("", {}));
  for (const StartFailure& failure : StartFailures(dir)) {
    EXPECT_EQ(failure.code, ShellOpen(failure.program, {})) << failure.what;
  }
}

// Root starting programs as the user "nobody" from a folder every user may reach.
class ProcessesAsDesktopUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to change user";
    nobody_ = getpwnam("nobody");
    if (!nobody_) GTEST_SKIP() << "no user nobody";
    if (!shared_.AllowsPrograms()) GTEST_SKIP() << "/tmp does not allow programs to run";
  }

  struct passwd* nobody_ = nullptr;
  ov_testing::TempDir shared_{ov_testing::TempDirAccess::kEveryUser};
};

TEST_F(ProcessesAsDesktopUser, RootReportsWhyTheProgramCouldNotStart) {
  std::vector<StartFailure> failures = StartFailures(shared_);
  // Root could start it; the desktop user may not.
  fs::create_directories(shared_.Child("private"));
  chmod(shared_.Child("private").c_str(), 0700);
  failures.push_back({"root's own", WriteScript(shared_.Child("private/app.sh"), "exit 0\n"), 5});
  for (const StartFailure& failure : failures) {
    LaunchOutcome outcome = LaunchAsDesktopUser(failure.program, {}, nobody_->pw_uid);
    EXPECT_EQ(LaunchMode::kFailed, outcome.mode) << failure.what;
    EXPECT_EQ(failure.code, outcome.code) << failure.what;
  }
}

TEST(Processes, RunAndWaitGivesTheExitStatusAndEndsAProgramThatRunsTooLong) {
  ov_testing::TempDir dir;
  std::string script = WriteScript(dir.Child("status.sh"), "[ \"$1\" = go ] || exit 9\nexit 3\n");
  EXPECT_EQ(3, RunAndWait(script, {"go"}, std::chrono::seconds(20)));
  EXPECT_EQ(9, RunAndWait(script, {}, std::chrono::seconds(20)));
  EXPECT_EQ(-1, RunAndWait(dir.Child("missing"), {}, std::chrono::seconds(20)));
  std::string stuck = WriteScript(dir.Child("stuck.sh"), "exec sleep 60\n");
  EXPECT_EQ(-1, RunAndWait(stuck, {}, std::chrono::milliseconds(100)));
  // Waited for and reaped: nothing is left behind.
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
}

TEST(Processes, NoZombieIsLeftBehind) {
  ov_testing::TempDir dir;
  std::string script = WriteScript(dir.Child("quick.sh"), "exit 0\n");
  ASSERT_EQ(kShellOpenOk, ShellOpen(script, {}));
  // The intermediate child was reaped by ShellOpen; the program is not our child.
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

TEST_F(ProcessesAsDesktopUser, RootStartsTheProgramWithItsArguments) {
  fs::create_directories(shared_.path() + "/out");
  chmod((shared_.path() + "/out").c_str(), 0777);
  std::string out = shared_.path() + "/out/result.txt";
  std::string script =
      WriteScript(shared_.path() + "/OrvaleRovoriv.exe",
                  "{ id -u; id -g; printf '%s|' \"$0\" \"$@\"; echo; echo \"$HOME\"; pwd; }"
                  " > '" +
                      out + ".part' && mv '" + out + ".part' '" + out + "'\n");

  LaunchOutcome outcome = LaunchAsDesktopUser(script, {"/afterupdate=1"}, nobody_->pw_uid);
  EXPECT_EQ(LaunchMode::kStartedAsDesktopUser, outcome.mode);
  EXPECT_EQ(kShellOpenOk, outcome.code);
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return fs::exists(out); }));
  std::string text;
  ASSERT_TRUE(ov_testing::ReadFile(out, &text));
  std::string expected = std::to_string(nobody_->pw_uid) + "\n" + std::to_string(nobody_->pw_gid) +
                         "\n" + script + "|/afterupdate=1|\n" + nobody_->pw_dir + "\n";
  EXPECT_EQ(0u, text.find(expected)) << text;
}

// The program gets the X authority file the display was named with when the user may read it,
// never by a relative name, which would lead wherever its current folder is.
TEST_F(ProcessesAsDesktopUser, TheProgramGetsTheXAuthorityOnlyByItsAbsoluteName) {
  fs::create_directories(shared_.Child("out"));
  chmod(shared_.Child("out").c_str(), 0777);
  ASSERT_TRUE(ov_testing::WriteFile(shared_.Child("authority"), "cookies"));
  chmod(shared_.Child("authority").c_str(), 0644);
  const std::string out = shared_.Child("out/authority.txt");
  const std::string script =
      WriteScript(shared_.Child("app.sh"), "echo \"[$XAUTHORITY]\" > '" + out + ".part' && mv '" +
                                               out + ".part' '" + out + "'\n");
  const char* old = std::getenv("XAUTHORITY");
  const std::string had = old ? old : "";
  // Here the relative name leads to a file the user may read.
  const common::ScopedFd here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(here.is_valid());
  ASSERT_EQ(0, chdir(shared_.path().c_str()));
  const struct {
    std::string named;
    std::string given;
  } cases[] = {
      {shared_.Child("authority"), shared_.Child("authority")},
      {"authority", ""},
      {"./authority", ""},
  };
  for (const auto& c : cases) {
    setenv("XAUTHORITY", c.named.c_str(), 1);
    fs::remove(out);
    EXPECT_EQ(LaunchMode::kStartedAsDesktopUser,
              LaunchAsDesktopUser(script, {}, nobody_->pw_uid).mode);
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return fs::exists(out); })) << c.named;
    EXPECT_EQ("[" + c.given + "]\n", ov_testing::FileContents(out)) << c.named;
  }
  EXPECT_EQ(0, fchdir(here.get()));
  if (old) {
    setenv("XAUTHORITY", had.c_str(), 1);
  } else {
    unsetenv("XAUTHORITY");
  }
}

// Root's own session in root's environment (sudo -E keeps it, and variables that only look like a
// locale's), and the user's runtime folder in a /run of the test's own, as the system makes it or
// as it must not be taken: the application started as the user gets XDG_RUNTIME_DIR and the
// session bus only where they are the user's own, and nothing of root's session. The child's exit
// status: 0, or the number of faults (each said on stderr), or 100 and above for a step that could
// not be made.
int SessionValuesOfTheProgram(const std::string& shared, uid_t uid, gid_t gid) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0 ||
      mkdir("/run/user", 0755) != 0)
    return 100;
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  setenv("XDG_RUNTIME_DIR", "/run/user/0", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus", 1);
  setenv("LC_ADMIN_TOKEN", "C", 1);
  const std::string runtime = "/run/user/" + std::to_string(uid);
  const std::string bus = runtime + "/bus";
  const std::string out = shared + "/out/env.txt";
  const std::string script = WriteScript(
      shared + "/env.sh", "env > '" + out + ".part' && mv '" + out + ".part' '" + out + "'\n");
  // Makes the runtime folder, owned by `folder_owner`, with a bus socket owned by `bus_owner`.
  const auto make_runtime = [&](uid_t folder_owner, uid_t bus_owner) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::optional<common::UnixSocketAddress> address = common::FileSocketAddress(bus);
    return mkdir(runtime.c_str(), 0700) == 0 && address &&
           bind(listener, reinterpret_cast<const sockaddr*>(&address->address), address->length) ==
               0 &&
           chown(bus.c_str(), bus_owner, gid) == 0 &&
           chown(runtime.c_str(), folder_owner, gid) == 0;
  };
  const std::string runtime_entry = "XDG_RUNTIME_DIR=" + runtime;
  const std::string bus_entry = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus;
  const struct {
    const char* what;
    std::function<bool()> make;
    std::vector<std::string> session;  // sorted
  } cases[] = {
      {"no runtime folder", [] { return true; }, {}},
      {"the user's folder and bus",
       [&] { return make_runtime(uid, uid); },
       {bus_entry, runtime_entry}},
      {"a bus of root's in the user's folder",
       [&] { return make_runtime(uid, 0); },
       {runtime_entry}},
      {"a runtime folder of root's", [&] { return make_runtime(0, uid); }, {}},
      {"a link to a folder of the user's",
       [&] {
         return mkdir("/run/elsewhere", 0700) == 0 && chown("/run/elsewhere", uid, gid) == 0 &&
                symlink("/run/elsewhere", runtime.c_str()) == 0;
       },
       {}},
  };
  int faults = 0;
  for (const auto& c : cases) {
    fs::remove_all(runtime);
    fs::remove_all("/run/elsewhere");
    fs::remove(out);
    if (!c.make()) return 101;
    if (LaunchAsDesktopUser(script, {}, uid).mode != LaunchMode::kStartedAsDesktopUser) return 102;
    if (!ov_testing::WaitUntil([&] { return fs::exists(out); })) return 103;
    std::vector<std::string> session;
    std::istringstream lines(ov_testing::FileContents(out));
    for (std::string line; std::getline(lines, line);) {
      const std::string name = line.substr(0, line.find('='));
      if (name == "XDG_RUNTIME_DIR" || name == "DBUS_SESSION_BUS_ADDRESS" ||
          name == "WAYLAND_DISPLAY" || name == "LC_ADMIN_TOKEN")
        session.push_back(line);
    }
    std::sort(session.begin(), session.end());
    if (session != c.session) {
      std::string said;
      for (const std::string& entry : session) said += " " + entry;
      std::fprintf(stderr, "%s: the program got%s\n", c.what, said.c_str());
      ++faults;
    }
  }
  return faults;
}

TEST_F(ProcessesAsDesktopUser, TheProgramGetsOnlyTheUsersOwnSessionValues) {
  const pid_t probe = fork();
  if (probe == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 1;
  waitpid(probe, &status, 0);
  if (status != 0) GTEST_SKIP() << "no mount namespace of its own can be made here";
  fs::create_directories(shared_.Child("out"));
  chmod(shared_.Child("out").c_str(), 0777);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      std::exit(SessionValuesOfTheProgram(shared_.path(), nobody_->pw_uid, nobody_->pw_gid)),
      ::testing::ExitedWithCode(0), "");
}

// What the child that takes a user's rights may hold just before it takes the ids: set by the test
// for HoldsNothingOfRootsYet, which runs in that child.
int roots_descriptor = -1;
dev_t null_device = 0;
int descriptors_kept = 0;
bool memory_comparable = false;  // the kernel compares processes' memory (kcmp)
constexpr int kDescriptorsLookedAt = 1024;

// Whether processes `a` and `b` share their memory, as a vfork child does its parent's.
bool SharesMemory(pid_t a, pid_t b) { return syscall(SYS_kcmp, a, b, KCMP_VM, 0, 0) == 0; }

// Async-signal-safe: whether the child, still root, shares no memory with its parent (the root
// process that started it), is not dumpable, has its standard streams on /dev/null and holds
// exactly `descriptors_kept` other descriptors, root's one among none of them.
bool HoldsNothingOfRootsYet() {
  if (getuid() != 0 || prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return false;
  if (memory_comparable && SharesMemory(getpid(), getppid())) return false;
  for (int stream = 0; stream < 3; ++stream) {
    struct stat st;
    if (fstat(stream, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != null_device) return false;
  }
  int held = 0;
  for (int fd = 3; fd < kDescriptorsLookedAt; ++fd) held += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  return held == descriptors_kept && fcntl(roots_descriptor, F_GETFD) == -1;
}

// Sets the check every user's child runs before it takes the ids, for one test.
class BeforeUserIdsCheck {
 public:
  explicit BeforeUserIdsCheck(bool (*check)()) { SetBeforeUserIdsCheckForTesting(check); }
  ~BeforeUserIdsCheck() { SetBeforeUserIdsCheckForTesting(nullptr); }
};

// The process that starts the application is made the user's as the user's children are: before
// it takes the user's ids it holds none of root's descriptors (one opened without close-on-exec
// too) but the pipe that reports a failed start, it is not dumpable, and it is a copy of root's
// memory, not root's own (a vfork child would share it), so the user can neither use root's files
// nor trace or write a process that stays root; the program started sees no root file.
TEST_F(ProcessesAsDesktopUser, TheProgramsProcessHoldsNothingOfRootsBeforeTheUsersIds) {
  memory_comparable = SharesMemory(getpid(), getpid());
  const std::string secret = shared_.Child("secret");
  ASSERT_TRUE(ov_testing::WriteFile(secret, "root's"));
  const int opened = open(secret.c_str(), O_RDONLY);  // close-on-exec forgotten
  ASSERT_GE(opened, 0);
  roots_descriptor = fcntl(opened, F_DUPFD, kDescriptorsLookedAt / 2);
  close(opened);
  ASSERT_GE(roots_descriptor, 0);
  struct stat null_stat;
  ASSERT_EQ(0, stat("/dev/null", &null_stat));
  null_device = null_stat.st_rdev;
  fs::create_directories(shared_.Child("out"));
  chmod(shared_.Child("out").c_str(), 0777);
  const std::string out = shared_.Child("out/fds.txt");
  const std::string script = WriteScript(
      shared_.Child("app.sh"), "for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" + out +
                                   ".part'; mv '" + out + ".part' '" + out + "'\n");

  {
    const BeforeUserIdsCheck check(HoldsNothingOfRootsYet);
    descriptors_kept = 1;
    const LaunchOutcome outcome = LaunchAsDesktopUser(script, {}, nobody_->pw_uid);
    EXPECT_EQ(LaunchMode::kStartedAsDesktopUser, outcome.mode);
    EXPECT_EQ(kShellOpenOk, outcome.code);
    // The same check holds in every child that works with the user's rights.
    descriptors_kept = 0;
    const std::optional<UserRights> user = LookUpUserRights(nobody_->pw_uid);
    ASSERT_TRUE(user.has_value());
    EXPECT_TRUE(RunWithUserRights(*user, [] { return true; }));
    ActingRights users;
    users.whose = ActingRights::Whose::kUsers;
    users.user = *user;
    EXPECT_EQ(7, RunWithRightsForStatus(users, [] { return 7; }));
    descriptors_kept = 1;  // the pipe the file comes through
    EXPECT_EQ("root's", ReadFileWithRights(users, secret, 100).value_or("-"));
  }
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return fs::exists(out); }));
  // The shell's own: its script, its saved and redirected streams.
  std::istringstream lines(ov_testing::FileContents(out));
  int seen = 0;
  for (std::string line; std::getline(lines, line); ++seen) {
    EXPECT_TRUE(line == "/dev/null" || line == script || line == out + ".part") << line;
  }
  EXPECT_GE(seen, 3);

  // The check is the one both kinds of child run before the ids: refused, neither goes on.
  {
    const BeforeUserIdsCheck refuse(+[] { return false; });
    const LaunchOutcome outcome = LaunchAsDesktopUser(script, {}, nobody_->pw_uid);
    EXPECT_EQ(LaunchMode::kFailed, outcome.mode);
    EXPECT_EQ(31, outcome.code);
    const std::optional<UserRights> user = LookUpUserRights(nobody_->pw_uid);
    EXPECT_FALSE(RunWithUserRights(*user, [] { return true; }));
  }
  close(roots_descriptor);
}

// Started with its standard streams closed, a launch still tells a program that cannot start
// from one that did: the pipe that reports it is not among the streams the child replaces.
TEST(Processes, AStartWithoutStandardStreamsStillReportsWhyItFailed) {
  ov_testing::TempDir dir(ov_testing::TempDirAccess::kEveryUser);
  if (!dir.AllowsPrograms()) GTEST_SKIP() << "/tmp does not allow programs to run";
  const std::string missing = dir.Child("missing.exe");
  const std::string script = WriteScript(dir.Child("quick.sh"), "exit 0\n");
  // As root, the start as the desktop user too.
  const struct passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  const std::optional<uid_t> desktop_user =
      nobody ? std::optional<uid_t>(nobody->pw_uid) : std::nullopt;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int stream = 0; stream < 3; ++stream) close(stream);
    const bool plain = ShellOpen(missing, {}) == 2 && ShellOpen(script, {}) == kShellOpenOk;
    const bool as_user =
        !desktop_user || (LaunchAsDesktopUser(missing, {}, desktop_user).code == 2 &&
                          LaunchAsDesktopUser(script, {}, desktop_user).code == kShellOpenOk);
    _exit(plain && as_user ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Processes, RootWithoutADesktopUserStartsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "only root refuses";
  ov_testing::TempDir dir;
  std::string marker = dir.Child("started");
  std::string script = WriteScript(dir.Child("app.sh"), "touch '" + marker + "'\n");
  EXPECT_EQ(LaunchMode::kNoDesktopUser, LaunchAsDesktopUser(script, {}, std::nullopt).mode);
  EXPECT_EQ(LaunchMode::kNoDesktopUser, LaunchAsDesktopUser(script, {}, 0u).mode);
  EXPECT_FALSE(fs::exists(marker));
}

// A program started with a user's rights answers on the pipe it is given and on nothing of ours:
// the file opened runs as the user, in their home, with the environment given, in a process group
// of its own.
TEST(Processes, StartProgramWithAUsersRightsRunsAsTheUserInAGroupOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change user";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  std::optional<UserRights> user = LookUpUserRights(nobody->pw_uid);
  ASSERT_TRUE(user.has_value());
  ov_testing::TempDir shared(ov_testing::TempDirAccess::kEveryUser);
  user->home = shared.path();
  // A descriptor of root's the program must not have.
  const int roots = open("/dev/null", O_RDONLY);
  ASSERT_GE(roots, 0);
  const std::string script =
      WriteScript(shared.Child("answer"),
                  "id -u; pwd; echo \"$ANSWER\"; ps -o pgid= -p $$ | tr -d ' '\n"
                  "[ -e /proc/self/fd/" +
                      std::to_string(roots) + " ] && echo kept\n");
  int out[2];
  ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
  const ProgramFile program = OpenProgram(script);
  ASSERT_TRUE(program.file.is_valid()) << program.Why();
  // What starts is the file opened, whatever its name leads to by then.
  WriteScript(shared.Child("other"), "echo replaced\n");
  ASSERT_EQ(0, rename(shared.Child("other").c_str(), script.c_str()));
  const pid_t pid = StartProgram(*user, program.file.get(), {"answer"}, {"ANSWER=given"}, out[1]);
  close(out[1]);
  ASSERT_GT(pid, 0);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(out[0], buffer, sizeof(buffer))) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  close(out[0]);
  close(roots);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(std::to_string(nobody->pw_uid) + "\n" + shared.path() + "\ngiven\n" +
                std::to_string(pid) + "\n",
            text);
  // A program that cannot be started ends with 127.
  ASSERT_TRUE(ov_testing::WriteFile(shared.Child("text"), "no program"));
  const common::ScopedFd text_file(open(shared.Child("text").c_str(), O_RDONLY | O_CLOEXEC));
  const pid_t missing = StartProgram(*user, text_file.get(), {"text"}, {}, STDERR_FILENO);
  ASSERT_GT(missing, 0);
  ASSERT_EQ(missing, waitpid(missing, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

// A started program lives no longer than the thread that started it, whatever ends that thread
// (the installer's own end included): with our rights and with a user's, which clears the
// setting the kernel keeps for it at the change of ids.
TEST(Processes, AStartedProgramEndsWithTheThreadThatStartedIt) {
  ov_testing::TempDir shared(ov_testing::TempDirAccess::kEveryUser);
  if (!shared.AllowsPrograms()) GTEST_SKIP() << "/tmp does not allow programs to run";
  std::vector<std::optional<UserRights>> rights = {std::nullopt};
  struct passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && nobody) {
    rights.push_back(LookUpUserRights(nobody->pw_uid));
    ASSERT_TRUE(rights.back().has_value());
    rights.back()->home = shared.path();
  }
  const std::string script = WriteScript(shared.Child("stays"), "echo up\nexec sleep 600\n");
  const ProgramFile program = OpenProgram(script);
  ASSERT_TRUE(program.file.is_valid()) << program.Why();
  for (const std::optional<UserRights>& user : rights) {
    SCOPED_TRACE(user ? user->name : "our own rights");
    int out[2];
    ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
    pid_t pid = -1;
    std::thread starter([&] {
      pid = StartProgram(user, program.file.get(), {"stays"}, {}, out[1]);
      // Up and running before its starter goes.
      char line[3] = {};
      EXPECT_EQ(3, read(out[0], line, sizeof(line)));
    });
    starter.join();
    close(out[0]);
    close(out[1]);
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool ended = ov_testing::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the program outlived the thread that started it";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
}

// The work runs with the user's rights alone: it writes where the user may and nowhere else, what
// it makes is the user's, and root cannot be had back.
TEST(Processes, WorkWithAUsersRightsWritesOnlyWhereTheUserMay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change user";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const std::optional<UserRights> user = LookUpUserRights(nobody->pw_uid);
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(nobody->pw_gid, user->gid);
  EXPECT_NE(user->groups.end(), std::find(user->groups.begin(), user->groups.end(), user->gid));

  ov_testing::TempDir shared(ov_testing::TempDirAccess::kEveryUser);
  const std::string users = shared.Child("users");
  const std::string roots = shared.Child("roots");
  fs::create_directories(users);
  fs::create_directories(roots);
  ASSERT_EQ(0, chown(users.c_str(), nobody->pw_uid, nobody->pw_gid));
  // Plain file calls only, as the child may make.
  const auto write_in = [](const std::string& folder) {
    return [file = folder + "/made"] {
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      return fd >= 0 && close(fd) == 0;
    };
  };
  EXPECT_TRUE(RunWithUserRights(*user, write_in(users)));
  struct stat made;
  ASSERT_EQ(0, stat((users + "/made").c_str(), &made));
  EXPECT_EQ(nobody->pw_uid, made.st_uid);
  EXPECT_EQ(nobody->pw_gid, made.st_gid);

  EXPECT_FALSE(RunWithUserRights(*user, write_in(roots)));
  EXPECT_FALSE(fs::exists(roots + "/made"));
  EXPECT_FALSE(RunWithUserRights(*user, [] { return setuid(0) == 0 || geteuid() == 0; }));
  EXPECT_FALSE(RunWithUserRights(*user, [] { return false; }));
  EXPECT_FALSE(LookUpUserRights(static_cast<uid_t>(-2)).has_value());
}

// Root beside the user "nobody", in a folder under /tmp that only root may change, with places
// of each kind inside.
class RightsAtPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    std::optional<UserRights> user = LookUpUserRights(nobody->pw_uid);
    ASSERT_TRUE(user.has_value());
    nobody_ = *user;
    MakeFolder("roots", 0, 0755);
    MakeFolder("users", nobody_.uid, 0755);
    MakeFolder("open", 0, 0777);  // every user may add and remove its entries
    MakeFolder("unknown", kUnknownUid, 0755);
    fs::create_directory_symlink(Place("users"), Place("roots/to-users"));
    fs::create_directory_symlink(Place("roots"), Place("users/to-roots"));
    ASSERT_EQ(0, lchown(Place("users/to-roots").c_str(), nobody_.uid, nobody_.gid));
  }
  void MakeFolder(const std::string& name, uid_t owner, mode_t mode) {
    fs::create_directories(Place(name));
    ASSERT_EQ(0, chown(Place(name).c_str(), owner, owner));
    ASSERT_EQ(0, chmod(Place(name).c_str(), mode));
  }
  std::string Place(const std::string& name) const { return shared_.Child(name); }

  // A uid the user database does not know.
  static constexpr uid_t kUnknownUid = 3999999;
  UserRights nobody_;
  ov_testing::TempDir shared_{ov_testing::TempDirAccess::kEveryUser};
};

// One decision for every place: the user who named it, else root where only root can change the
// path, else the user who can, else no one.
TEST_F(RightsAtPlaces, WhoseRightsActWhere) {
  ASSERT_FALSE(common::LookUpUserEntry(kUnknownUid).has_value());
  using Whose = ActingRights::Whose;
  const struct {
    const char* path;
    std::optional<uid_t> named_by;
    Whose whose;
    const char* why;  // part of the reason no one acts, or the user does
  } cases[] = {
      {"roots/a.desktop", std::nullopt, Whose::kOurs, ""},
      {"roots/missing/a.desktop", std::nullopt, Whose::kOurs, ""},
      {"roots/a.desktop", 0u, Whose::kOurs, ""},
      // Named in a user's own settings: that user's, even where root alone could write.
      {"roots/a.desktop", nobody_.uid, Whose::kUsers, "a.desktop was named by uid"},
      {"users/a.desktop", std::nullopt, Whose::kUsers, "users belongs to user"},
      {"users/missing/Desktop/a.desktop", std::nullopt, Whose::kUsers, "users belongs to user"},
      {"roots/to-users/a.desktop", std::nullopt, Whose::kUsers, "users belongs to user"},
      // The user's link to root's folder is the user's place.
      {"users/to-roots/a.desktop", std::nullopt, Whose::kUsers, "users belongs to user"},
      {"open/a.desktop", std::nullopt, Whose::kNobodys, "open may be written by other users"},
      {"unknown/a.desktop", std::nullopt, Whose::kNobodys, "user database does not know"},
      {"roots/a.desktop", kUnknownUid, Whose::kNobodys, "named by uid 3999999"},
  };
  for (const auto& c : cases) {
    const ActingRights rights = RightsToActAt(Place(c.path), c.named_by);
    EXPECT_EQ(c.whose, rights.whose) << c.path;
    if (c.whose == Whose::kUsers) {
      EXPECT_EQ(nobody_.uid, rights.user.uid) << c.path;
    }
    EXPECT_NE(std::string::npos, rights.why.find(c.why)) << c.path << ": " << rights.why;
  }
  // A relative path leads wherever the current folder is.
  EXPECT_EQ(Whose::kNobodys, RightsToActAt("roots/a.desktop", std::nullopt).whose);
}

// Work done with each kind of rights: here, in the user's child, or not at all.
TEST_F(RightsAtPlaces, WorkRunsWithTheRightsAndGivesItsStatus) {
  const auto made_by = [](const std::string& file) {
    return [file] {
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      return fd >= 0 && close(fd) == 0 ? 7 : 9;
    };
  };
  EXPECT_EQ(7, RunWithRightsForStatus(RightsToActAt(Place("roots/r"), std::nullopt),
                                      made_by(Place("roots/r"))));
  EXPECT_EQ(9, RunWithRightsForStatus(RightsToActAt(Place("roots/u"), nobody_.uid),
                                      made_by(Place("roots/u"))));
  EXPECT_EQ(7, RunWithRightsForStatus(RightsToActAt(Place("users/u"), std::nullopt),
                                      made_by(Place("users/u"))));
  EXPECT_EQ(-1, RunWithRightsForStatus(RightsToActAt(Place("open/o"), std::nullopt),
                                       made_by(Place("open/o"))));
  struct stat st;
  ASSERT_EQ(0, stat(Place("users/u").c_str(), &st));
  EXPECT_EQ(nobody_.uid, st.st_uid);
  EXPECT_FALSE(fs::exists(Place("roots/u")));
  EXPECT_FALSE(fs::exists(Place("open/o")));
}

// A file is read with the rights of the user it is read for: what that user may not read, or
// reaches only through a link to root's folder, is not read.
// A program named to root (by a variable, a setting) runs only when no user but root can change
// it or a place on its way: root's own walk reaches it, and its descriptor is judged. A name
// without a '/' is found in the system's folders alone, a relative one names nothing.
TEST_F(RightsAtPlaces, RootOpensOnlyAProgramNoOtherUserCanChange) {
  WriteScript(Place("roots/chooser"), "exit 0\n");
  WriteScript(Place("roots/open-chooser"), "exit 0\n");
  ASSERT_EQ(0, chmod(Place("roots/open-chooser").c_str(), 0777));
  WriteScript(Place("roots/theirs"), "exit 0\n");
  ASSERT_EQ(0, chown(Place("roots/theirs").c_str(), nobody_.uid, nobody_.gid));
  WriteScript(Place("users/chooser"), "exit 0\n");
  ASSERT_EQ(0, chown(Place("users/chooser").c_str(), 0, 0));
  WriteScript(Place("open/chooser"), "exit 0\n");
  ASSERT_TRUE(ov_testing::WriteFile(Place("roots/text"), "no program"));
  fs::create_symlink(Place("roots/chooser"), Place("roots/link"));
  fs::create_symlink("chooser", Place("roots/relative-link"));
  fs::create_symlink(Place("roots/chooser"), Place("roots/their-link"));
  ASSERT_EQ(0, lchown(Place("roots/their-link").c_str(), nobody_.uid, nobody_.gid));
  const struct {
    std::string name;
    int error;
    std::string path;  // where it was found, or what stands in the way ("" for the name)
  } cases[] = {
      {Place("roots/chooser"), 0, Place("roots/chooser")},
      {Place("roots/link"), 0, Place("roots/chooser")},
      {Place("roots/relative-link"), 0, Place("roots/chooser")},
      {Place("roots/to-users/../roots/chooser"), EPERM, Place("users")},
      {Place("roots/theirs"), EPERM, Place("roots/theirs")},
      {Place("roots/open-chooser"), EPERM, Place("roots/open-chooser")},
      {Place("roots/their-link"), EPERM, Place("roots/their-link")},
      {Place("users/chooser"), EPERM, Place("users")},
      {Place("open/chooser"), EPERM, Place("open")},
      {Place("roots/missing"), ENOENT, Place("roots/missing")},
      {Place("roots/text"), EACCES, Place("roots/text")},
      {"./chooser", EINVAL, "./chooser"},
      {"vokinst-no-such-program", ENOENT, "vokinst-no-such-program"},
  };
  for (const auto& c : cases) {
    const ProgramFile program = OpenProgram(c.name);
    EXPECT_EQ(c.error, program.error) << c.name << ": " << program.Why();
    EXPECT_EQ(c.error == 0, program.file.is_valid()) << c.name;
    const std::string& place = c.error == EPERM ? program.control.place : program.path;
    EXPECT_EQ(c.path, place) << c.name << ": " << program.Why();
  }
  EXPECT_EQ(Place("users") + " belongs to user nobody (uid " + std::to_string(nobody_.uid) + ")",
            OpenProgram(Place("users/chooser")).Why());
  // A name alone: the first executable file of the system's folders, whatever PATH says.
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", Place("roots").c_str(), 1);
  const ProgramFile shell = OpenProgram("sh");
  EXPECT_EQ(ENOENT, OpenProgram("chooser").error) << "not searched for in PATH's folders";
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(shell.file.is_valid()) << shell.Why();
  const std::string system_folders = std::string(":") + kRootsPath + ":";
  EXPECT_NE(std::string::npos, system_folders.find(":" + DirectoryOf(shell.path) + ":"))
      << shell.path;
}

// Root's search for a program by its name alone, in a mount namespace of its own where the first
// two system folders are its own: as execvp, on past a file that is no program to the next folder,
// and EACCES only where no folder holds a program of that name. The child's exit status: 0, or
// the step that went wrong.
int SearchPastFilesThatAreNoPrograms() {
  const char* first = "/usr/local/sbin";
  const char* second = "/usr/local/bin";
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return 10;
  for (const char* folder : {first, second}) {
    if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0) return 11;
  }
  const std::string name = "vokinst-test-chooser";
  const std::string text = std::string(first) + "/" + name;
  const std::string program = std::string(second) + "/" + name;
  if (!ov_testing::WriteFile(text, "#!/bin/sh\nexit 0\n") || chmod(text.c_str(), 0644) != 0)
    return 12;
  const ProgramFile only_text = OpenProgram(name);
  if (only_text.error != EACCES || only_text.file.is_valid()) return 20;
  if (!ov_testing::WriteFile(program, "#!/bin/sh\nexit 0\n") || chmod(program.c_str(), 0755) != 0)
    return 13;
  const ProgramFile found = OpenProgram(name);
  if (found.error != 0 || !found.file.is_valid()) return 21;
  if (found.path != program) return 22;
  return 0;
}

TEST(OpenProgram, RootsSearchGoesOnPastAFileThatIsNoProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "root's search has folders of its own";
  const pid_t probe = fork();
  if (probe == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 1;
  waitpid(probe, &status, 0);
  if (status != 0) GTEST_SKIP() << "no mount namespace of its own can be made here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(SearchPastFilesThatAreNoPrograms()), ::testing::ExitedWithCode(0), "");
}

TEST_F(RightsAtPlaces, FilesAreReadWithTheRightsGiven) {
  ASSERT_TRUE(ov_testing::WriteFile(Place("roots/secret"), "root's"));
  chmod(Place("roots/secret").c_str(), 0600);
  ASSERT_TRUE(ov_testing::WriteFile(Place("users/dirs"), "the user's"));
  chmod(Place("users/dirs").c_str(), 0600);
  ASSERT_EQ(0, chown(Place("users/dirs").c_str(), nobody_.uid, nobody_.gid));
  ASSERT_TRUE(ov_testing::WriteFile(Place("users/big"), std::string(5000, 'x')));
  ASSERT_EQ(0, chown(Place("users/big").c_str(), nobody_.uid, nobody_.gid));
  fs::create_symlink(Place("users/dirs"), Place("users/link"));
  const ActingRights users = RightsToActAt(Place("users/dirs"), std::nullopt);
  ASSERT_EQ(ActingRights::Whose::kUsers, users.whose);

  EXPECT_EQ("the user's", ReadFileWithRights(users, Place("users/dirs"), 100).value_or("-"));
  EXPECT_EQ(std::string(5000, 'x'),
            ReadFileWithRights(users, Place("users/big"), 5000).value_or("-"));
  EXPECT_FALSE(ReadFileWithRights(users, Place("users/big"), 4999).has_value());
  EXPECT_FALSE(ReadFileWithRights(users, Place("users/to-roots/secret"), 100).has_value());
  EXPECT_FALSE(ReadFileWithRights(users, Place("users/link"), 100).has_value());
  EXPECT_FALSE(ReadFileWithRights(users, Place("users/missing"), 100).has_value());
  const ActingRights roots = RightsToActAt(Place("roots/secret"), std::nullopt);
  EXPECT_EQ("root's", ReadFileWithRights(roots, Place("roots/secret"), 100).value_or("-"));
  const ActingRights no_one = RightsToActAt(Place("open/x"), std::nullopt);
  EXPECT_FALSE(ReadFileWithRights(no_one, Place("roots/secret"), 100).has_value());
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
}

// The user may stop the child that works with the user's rights, or have it stopped: root gives
// it up once the limit passes, ends it and goes on.
TEST_F(RightsAtPlaces, WorkThatDoesNotEndInTimeIsGivenUp) {
  constexpr std::chrono::milliseconds kShortLimit{200};
  EXPECT_FALSE(RunWithUserRights(
      nobody_, [] { return raise(SIGSTOP) == 0; }, kShortLimit));

  // The work would end once let go, but a process of the user's stops it first: one the work
  // starts and waits for, so the stop comes before the work could end, however late the limit
  // finds it. (Plain calls only; the child of a raw clone runs no fork handlers.)
  EXPECT_FALSE(RunWithUserRights(
      nobody_,
      [] {
        const int self = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
        const long stopper = syscall(SYS_clone, SIGCHLD, 0, nullptr, nullptr, 0);
        if (stopper == 0) {
          _exit(self >= 0 && syscall(SYS_pidfd_send_signal, self, SIGSTOP, nullptr, 0) == 0 ? 0
                                                                                            : 1);
        }
        int status = 0;
        return stopper > 0 && waitpid(static_cast<pid_t>(stopper), &status, 0) == stopper &&
               WIFEXITED(status) && WEXITSTATUS(status) == 0;
      },
      kShortLimit));
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG)) << "the given-up child was reaped";
}

// The child that takes a user's rights holds none of root's descriptors but those its work is
// given, not even one opened without close-on-exec, nor root's standard streams; and it is not
// dumpable, so the user cannot trace it.
TEST_F(RightsAtPlaces, TheUsersChildHoldsOnlyTheDescriptorsItIsGiven) {
  ASSERT_TRUE(ov_testing::WriteFile(Place("roots/secret"), "root's"));
  const int roots = open(Place("roots/secret").c_str(), O_RDWR);  // no O_CLOEXEC
  ASSERT_GE(roots, 0);
  int given[2];
  ASSERT_EQ(0, pipe2(given, O_CLOEXEC));
  struct stat null_device;
  ASSERT_EQ(0, stat("/dev/null", &null_device));
  const struct {
    const char* what;
    std::function<bool()> holds;
  } cases[] = {
      {"the root descriptor is closed",
       [roots] { return fcntl(roots, F_GETFD) == -1 && errno == EBADF; }},
      {"the given descriptor is open", [&given] { return write(given[1], "k", 1) == 1; }},
      {"the standard streams are /dev/null",
       [&null_device] {
         for (int stream = 0; stream < 3; ++stream) {
           struct stat st;
           if (fstat(stream, &st) != 0 || st.st_rdev != null_device.st_rdev) return false;
         }
         return true;
       }},
      {"the child is not dumpable", [] { return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0; }},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(RunWithUserRights(nobody_, c.holds, kUserWorkLimit, {given[1]})) << c.what;
  }
  // Without our own write end, a child that lost the given one ends the read.
  close(given[1]);
  char got = 0;
  EXPECT_EQ(1, read(given[0], &got, 1));
  EXPECT_EQ('k', got);
  // Root keeps its own.
  EXPECT_EQ(0, fcntl(roots, F_GETFD));
  for (int fd : {roots, given[0]}) close(fd);
}

TEST(Processes, WithoutRootWorkRunsOnlyAsOurselves) {
  if (geteuid() == 0) GTEST_SKIP() << "root may take any user's rights";
  const std::optional<UserRights> self = LookUpUserRights(geteuid());
  if (!self) GTEST_SKIP() << "this user is not in the user database";
  const uid_t uid = geteuid();
  EXPECT_TRUE(RunWithUserRights(*self, [uid] { return geteuid() == uid; }));
  UserRights other = *self;
  ++other.uid;
  EXPECT_FALSE(RunWithUserRights(other, [] { return true; }));
}

TEST(Processes, ErrnoMapping) {
  EXPECT_EQ(2, ShellOpenErrorFromErrno(ENOENT));
  EXPECT_EQ(2, ShellOpenErrorFromErrno(ENOTDIR));
  EXPECT_EQ(5, ShellOpenErrorFromErrno(EACCES));
  EXPECT_EQ(5, ShellOpenErrorFromErrno(EPERM));
  EXPECT_EQ(8, ShellOpenErrorFromErrno(ENOMEM));
  EXPECT_EQ(11, ShellOpenErrorFromErrno(ENOEXEC));
  EXPECT_EQ(31, ShellOpenErrorFromErrno(EIO));
}

}  // namespace
}  // namespace platform
