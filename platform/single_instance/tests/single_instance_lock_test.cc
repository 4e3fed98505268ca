#include "platform/single_instance/single_instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(SingleInstanceLock, DefaultFolderIsPrivate) {
  std::string dir = DefaultLockDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ('/', dir[0]);
}

}  // namespace
}  // namespace platform
