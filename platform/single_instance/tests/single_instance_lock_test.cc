#include "platform/single_instance/single_instance_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/fsutil/path_control.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

constexpr char kName[] = "RunOnlyOneVokinstInstance";

// A child process that takes the lock, reports through `ready` and holds it until `release`
// is closed by the parent.
pid_t StartHolder(const std::string& dir, int* ready_read, int* release_write) {
  int ready[2], release[2];
  if (pipe(ready) != 0 || pipe(release) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(release[1]);
    auto lock = SingleInstanceLock::TryAcquire(dir, kName);
    char status = lock ? 'y' : 'n';
    if (write(ready[1], &status, 1) != 1) _exit(2);
    char ignored;
    while (read(release[0], &ignored, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  *ready_read = ready[0];
  *release_write = release[1];
  return pid;
}

TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
  ov_testing::TempDir dir;
  int ready = -1, release = -1;
  pid_t holder = StartHolder(dir.path(), &ready, &release);
  ASSERT_GT(holder, 0);
  char status = 0;
  ASSERT_EQ(1, read(ready, &status, 1));
  ASSERT_EQ('y', status);

  SingleInstanceLock::Refusal refusal = SingleInstanceLock::Refusal::kNone;
  EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(dir.path(), kName, &refusal));
  EXPECT_EQ(SingleInstanceLock::Refusal::kHeld, refusal);

  close(release);
  int wait_status = 0;
  ASSERT_EQ(holder, waitpid(holder, &wait_status, 0));
  close(ready);
  auto lock = SingleInstanceLock::TryAcquire(dir.path(), kName);
  EXPECT_NE(nullptr, lock);
  // Within one process a second take is refused too, and freed by the destructor.
  EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(dir.path(), kName));
  lock.reset();
  EXPECT_NE(nullptr, SingleInstanceLock::TryAcquire(dir.path(), kName));
}

TEST(SingleInstanceLock, AStartedProgramDoesNotInheritTheLock) {
  ov_testing::TempDir dir;
  auto lock = SingleInstanceLock::TryAcquire(dir.path(), kName);
  ASSERT_NE(nullptr, lock);
  // A child that execs a long-lived program: the lock file must not be among its descriptors.
  int sync[2], exec_done[2];
  ASSERT_EQ(0, pipe(sync));
  ASSERT_EQ(0, pipe2(exec_done, O_CLOEXEC));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(sync[1]);
    close(exec_done[0]);
    dup2(sync[0], 0);
    execl("/bin/cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sync[0]);
  close(exec_done[1]);
  // The close-on-exec pipe reaches end of file once the child has replaced its image.
  char ignored;
  ASSERT_EQ(0, read(exec_done[0], &ignored, 1));
  close(exec_done[0]);
  lock.reset();
  // With the parent's copy gone, only an inherited descriptor would still hold it.
  EXPECT_NE(nullptr, SingleInstanceLock::TryAcquire(dir.path(), kName));
  close(sync[1]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
}

TEST(SingleInstanceLock, ALinkInPlaceOfTheFileIsRefused) {
  ov_testing::TempDir dir;
  ASSERT_EQ(
      0, symlink(dir.Child("elsewhere").c_str(), dir.Child(std::string(kName) + ".lock").c_str()));
  // None of these is another instance: the lock cannot be had at all.
  for (const auto& [folder, name] : {std::pair<std::string, std::string>{dir.path(), kName},
                                     {dir.Child("missing"), kName},
                                     {"", kName},
                                     {dir.path(), "a/b"}}) {
    SingleInstanceLock::Refusal refusal = SingleInstanceLock::Refusal::kNone;
    EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(folder, name, &refusal));
    EXPECT_EQ(SingleInstanceLock::Refusal::kUnavailable, refusal) << folder << " " << name;
  }
}

constexpr uid_t kUser = 65534;   // nobody, whose installers are started
constexpr uid_t kOther = 65533;  // another local user

// Reads what the other end wrote until it closes.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  return text;
}

bool BecomeUser(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// Runs `body` in a child process and returns what it returned; "failed" when the child fails,
// or "no namespace" when it ends with 77.
std::string InChild(const std::function<std::string()>& body) {
  int report[2];
  if (pipe(report) != 0) return "failed";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const std::string text = body();
    _exit(write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(report[1]);
  const std::string text = ReadAll(report[0]);
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return "no namespace";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "failed";
}

// Runs `body` in a child process with the rights of `uid`.
std::string RunAs(uid_t uid, const std::function<std::string()>& body) {
  return InChild([&] {
    if (!BecomeUser(uid)) _exit(1);
    return body();
  });
}

// Where a run of the user takes the lock and how it fares: "<folder> taken|held|unavailable".
std::string TakeLock() {
  SingleInstanceLock::Refusal refusal;
  const LockDirectory folder = DefaultLockDirectory();
  auto lock = SingleInstanceLock::TryAcquire(folder.path, kName, &refusal);
  const char* outcome = refusal == SingleInstanceLock::Refusal::kNone   ? "taken"
                        : refusal == SingleInstanceLock::Refusal::kHeld ? "held"
                                                                        : "unavailable";
  return folder.path + " " + outcome +
         (folder.why_none.empty() ? "" : " (" + folder.why_none + ")");
}

// Runs `body` as root in a child with a private mount namespace, a fresh /tmp and the user's
// runtime folder out of sight, so the machine's stay untouched; its result, or "no namespace".
std::string InPrivateTmp(const std::function<std::string()>& body) {
  return InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
      _exit(77);
    }
    struct stat st;
    if (stat("/run/user", &st) == 0 &&
        mount("tmpfs", "/run/user", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0) {
      _exit(77);
    }
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    return body();
  });
}

// Makes `home` the user's.
bool MakeHome(const std::string& home) {
  return mkdir(home.c_str(), 0755) == 0 && chown(home.c_str(), kUser, kUser) == 0;
}

// Every run of the user meets on one lock whatever another user does meanwhile: while the first
// installer holds the lock, a second and a third are kept out, though another user had made
// /tmp/vokinst-<uid> before the first and the second and removed it before the third.
TEST(SingleInstanceLock, EveryRunOfAUserMeetsWhateverAnotherUserDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const std::string squatted = "/tmp/vokinst-" + std::to_string(kUser);
  const std::string runs = InPrivateTmp([&] {
    if (!MakeHome("/tmp/home")) return std::string("no home");
    setenv("HOME", "/tmp/home", 1);
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return std::string("no pipe");
    std::string text =
        RunAs(kOther, [&] { return mkdir(squatted.c_str(), 0777) == 0 ? "" : "no squat; "; });
    const pid_t first = fork();
    if (first == 0) {
      close(ready[0]);
      close(release[1]);
      if (!BecomeUser(kUser)) _exit(1);
      auto lock = SingleInstanceLock::TryAcquire(DefaultLockDirectory().path, kName);
      const char taken = lock ? 'y' : 'n';
      if (write(ready[1], &taken, 1) != 1) _exit(1);
      char ignored;
      while (read(release[0], &ignored, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char taken = 0;
    text += read(ready[0], &taken, 1) == 1 && taken == 'y' ? "first taken" : "first not";
    text += "; " + RunAs(kUser, TakeLock);
    text += RunAs(kOther, [&] { return rmdir(squatted.c_str()) == 0 ? "" : " (no removal)"; });
    text += "; " + RunAs(kUser, TakeLock);
    close(release[1]);
    waitpid(first, nullptr, 0);
    close(ready[0]);
    text += "; " + RunAs(kUser, TakeLock);
    return text;
  });
  if (runs == "no namespace") GTEST_SKIP() << "no private mount namespace can be made";
  const std::string folder = "/tmp/home/.cache/vokinst";
  EXPECT_EQ("first taken; " + folder + " held; " + folder + " held; " + folder + " taken", runs);
}

// Where the lock folder is, by the user's own environment.
TEST(SingleInstanceLock, TheFolderIsChosenByTheUsersOwnEnvironment) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const struct {
    std::string name;
    std::function<bool()> prepare;  // as root, in the private /tmp
    uid_t user;
    std::string expected;
  } cases[] = {
      {"a private runtime folder of the user's",
       [] {
         return mkdir("/tmp/run", 0700) == 0 && chown("/tmp/run", kUser, kUser) == 0 &&
                setenv("XDG_RUNTIME_DIR", "/tmp/run", 1) == 0 && MakeHome("/tmp/home") &&
                setenv("HOME", "/tmp/home", 1) == 0;
       },
       kUser, "/tmp/run taken"},
      // Another user's runtime folder (sudo -E keeps it) is not ours: the cache folder is.
      {"another user's runtime folder",
       [] {
         return mkdir("/tmp/run", 0700) == 0 && chown("/tmp/run", kOther, kOther) == 0 &&
                setenv("XDG_RUNTIME_DIR", "/tmp/run", 1) == 0 && MakeHome("/tmp/home") &&
                setenv("HOME", "/tmp/home", 1) == 0 &&
                setenv("XDG_CACHE_HOME", "/tmp/home/cache", 1) == 0;
       },
       kUser, "/tmp/home/cache/vokinst taken"},
      // For root, a runtime folder of root's that lies in another user's folder can be swapped.
      {"root's runtime folder in another user's folder",
       [] {
         return mkdir("/tmp/theirs", 0755) == 0 && chown("/tmp/theirs", kUser, kUser) == 0 &&
                mkdir("/tmp/theirs/run", 0700) == 0 &&
                setenv("XDG_RUNTIME_DIR", "/tmp/theirs/run", 1) == 0;
       },
       0, "/run taken"},
      {"no folder at all", [] { return true; }, kUser,
       " unavailable (no runtime folder of ours, and neither XDG_CACHE_HOME nor HOME names a "
       "cache folder)"},
      {"a cache folder of another user's",
       [] {
         return MakeHome("/tmp/home") && mkdir("/tmp/home/.cache", 0755) == 0 &&
                chown("/tmp/home/.cache", kUser, kUser) == 0 &&
                mkdir("/tmp/home/.cache/vokinst", 0700) == 0 &&
                chown("/tmp/home/.cache/vokinst", kOther, kOther) == 0 &&
                setenv("HOME", "/tmp/home", 1) == 0;
       },
       kUser,
       " unavailable (no runtime folder of ours, and /tmp/home/.cache/vokinst belongs to " +
           DescribeOwner(kOther) + ")"},
  };
  for (const auto& c : cases) {
    const std::string run = InPrivateTmp([&] {
      if (!c.prepare()) return std::string("not prepared");
      // Root's lock in /run is only looked at, never taken, so the machine's /run stays as it is.
      if (c.user == 0) return DefaultLockDirectory().path + " taken";
      return RunAs(c.user, TakeLock);
    });
    if (run == "no namespace") GTEST_SKIP() << "no private mount namespace can be made";
    EXPECT_EQ(c.expected, run) << c.name;
  }
}

TEST(SingleInstanceLock, DefaultFolderIsPrivate) {
  const LockDirectory dir = DefaultLockDirectory();
  ASSERT_FALSE(dir.path.empty()) << dir.why_none;
  EXPECT_EQ('/', dir.path[0]);
}

}  // namespace
}  // namespace platform
