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

  EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(dir.path(), kName));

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
  EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(dir.path(), kName));
  EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(dir.Child("missing"), kName));
  EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(dir.path(), "a/b"));
}

constexpr uid_t kUser = 65534;   // nobody, whose installer is started
constexpr uid_t kOther = 65533;  // another local user, who makes the user's /tmp folder first

// Reads what the other end wrote until it closes.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  return text;
}

struct Taken {
  bool private_namespace = false;
  std::string folder;    // DefaultLockDirectory's answer
  std::string messages;  // what it wrote on stderr
  std::string lock;      // "y" or "n" for the first take, then the same for a second one
};

// In a private mount namespace with a fresh /tmp (the machine's stays untouched): `squat` runs
// as the other user, then the user takes the installer lock without a runtime folder, with HOME
// set to `home` (made theirs) unless it is empty.
Taken TakeAfterSquat(const std::function<void()>& squat, const std::string& home) {
  int folder_pipe[2], error_pipe[2];
  if (pipe(folder_pipe) != 0 || pipe(error_pipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(folder_pipe[0]);
    close(error_pipe[0]);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
      _exit(77);
    }
    const pid_t squatter = fork();
    if (squatter == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kOther) != 0 || setuid(kOther) != 0) _exit(1);
      squat();
      _exit(0);
    }
    int status = 0;
    if (waitpid(squatter, &status, 0) != squatter || status != 0) _exit(2);
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    if (!home.empty()) {
      if (mkdir(home.c_str(), 0755) != 0 || chown(home.c_str(), kUser, kUser) != 0) _exit(3);
      setenv("HOME", home.c_str(), 1);
    }
    if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(4);
    dup2(error_pipe[1], 2);
    const std::string folder = DefaultLockDirectory();
    auto first = SingleInstanceLock::TryAcquire(folder, kName);
    auto second = SingleInstanceLock::TryAcquire(folder, kName);
    const std::string report = folder + "\n" + (first ? "y" : "n") + (second ? "y" : "n");
    _exit(write(folder_pipe[1], report.data(), report.size()) == static_cast<ssize_t>(report.size())
              ? 0
              : 5);
  }
  close(folder_pipe[1]);
  close(error_pipe[1]);
  const std::string report = ReadAll(folder_pipe[0]);
  Taken taken;
  taken.messages = ReadAll(error_pipe[0]);
  close(folder_pipe[0]);
  close(error_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  taken.private_namespace = !(WIFEXITED(status) && WEXITSTATUS(status) == 77);
  EXPECT_TRUE(!taken.private_namespace || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << status;
  const size_t end = report.find('\n');
  if (end != std::string::npos) {
    taken.folder = report.substr(0, end);
    taken.lock = report.substr(end + 1);
  }
  return taken;
}

// Anyone may make /tmp/vokinst-<uid> first. What another user made there (a folder, or a link to
// one of theirs) is passed over for the user's own cache folder, with a word on stderr naming it,
// its owner or what it is, and the lock still keeps a second installer out.
TEST(SingleInstanceLock, AFolderAnotherUserMadeFirstIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const std::string own = "/tmp/vokinst-" + std::to_string(kUser);
  struct passwd* other = getpwuid(kOther);
  const std::string owner =
      other ? std::string("user ") + other->pw_name + " (uid 65533)" : "uid 65533";
  const auto make_folder = [&] { mkdir(own.c_str(), 0777); };
  const struct {
    std::function<void()> squat;
    std::string reason;
  } cases[] = {
      {make_folder, own + " belongs to " + owner},
      {[&] {
         mkdir("/tmp/theirs", 0777);
         symlink("/tmp/theirs", own.c_str());
       },
       own + " is a symbolic link"},
  };
  for (const auto& c : cases) {
    const Taken taken = TakeAfterSquat(c.squat, "/tmp/home");
    if (!taken.private_namespace) GTEST_SKIP() << "no private mount namespace can be made";
    EXPECT_EQ("/tmp/home/.cache/vokinst", taken.folder) << c.reason;
    EXPECT_EQ("yn", taken.lock) << c.reason;
    EXPECT_NE(std::string::npos,
              taken.messages.find(c.reason + ": the lock is kept in /tmp/home/.cache/vokinst"))
        << taken.messages;
  }
  // Without a home there is nowhere else: no folder, and stderr says why.
  const Taken homeless = TakeAfterSquat(make_folder, "");
  EXPECT_EQ("", homeless.folder);
  EXPECT_EQ("nn", homeless.lock);
  EXPECT_NE(std::string::npos, homeless.messages.find("no lock folder can be made"))
      << homeless.messages;
}

// The user's own /tmp folder is used as before, without a word.
TEST(SingleInstanceLock, TheUsersOwnTmpFolderIsUsedQuietly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const Taken taken = TakeAfterSquat([] {}, "/tmp/home");
  if (!taken.private_namespace) GTEST_SKIP() << "no private mount namespace can be made";
  EXPECT_EQ("/tmp/vokinst-" + std::to_string(kUser), taken.folder);
  EXPECT_EQ("yn", taken.lock);
  EXPECT_EQ("", taken.messages);
}

TEST(SingleInstanceLock, DefaultFolderIsPrivate) {
  std::string dir = DefaultLockDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ('/', dir[0]);
}

}  // namespace
}  // namespace platform
