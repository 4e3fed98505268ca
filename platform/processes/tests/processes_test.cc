#include "platform/processes/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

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

TEST(Processes, RootWithoutADesktopUserStartsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "only root refuses";
  ov_testing::TempDir dir;
  std::string marker = dir.Child("started");
  std::string script = WriteScript(dir.Child("app.sh"), "touch '" + marker + "'\n");
  EXPECT_EQ(LaunchMode::kNoDesktopUser, LaunchAsDesktopUser(script, {}, std::nullopt).mode);
  EXPECT_EQ(LaunchMode::kNoDesktopUser, LaunchAsDesktopUser(script, {}, 0u).mode);
  EXPECT_FALSE(fs::exists(marker));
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
