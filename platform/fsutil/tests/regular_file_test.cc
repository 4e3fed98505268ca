/*
 * Tests reading a whole file under a byte limit and taking an exclusive lock within a time limit.
 * The read tests use real files, links, a pipe and devices, and check both the result and the
 * string passed in. The lock test sets two descriptors of one file against each other, so it needs
 * no second process.
 */
#include "platform/fsutil/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/fsutil/file_lock.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

// Each kind of file another program could leave in a data folder, read with a limit of 8 bytes.
TEST(RegularFileTest, ReadsOnlyRegularFilesWithinTheLimit) {
  ov_testing::TempDir dir;
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("eight"), "12345678"));
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("nine"), "123456789"));
  ASSERT_EQ(symlink(dir.Child("eight").c_str(), dir.Child("link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.Child("zero").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Child("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.Child("folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    bool read;
  };
  const Case cases[] = {{"eight", true}, {"nine", false},   {"link", false},   {"zero", false},
                        {"fifo", false}, {"folder", false}, {"missing", false}};
  for (const Case& c : cases) {
    // A refused read must leave the caller's string as it was, so each case starts from a value
    // that no file here holds.
    std::string contents = "before";
    EXPECT_EQ(ReadRegularFile(dir.Child(c.name), 8, &contents), c.read) << c.name;
    EXPECT_EQ(contents, c.read ? "12345678" : "before") << c.name;
  }
  // Named directly, so here the device itself must be refused and not a link to it.
  EXPECT_FALSE(ReadRegularFile("/dev/zero", 1 << 20, nullptr));
}

// The whole file in one pass whatever its size says: empty, larger than any read block, and a
// kernel file whose size reads as 0 although it has contents.
TEST(RegularFileTest, ReadsWholeFilesOfAnySize) {
  ov_testing::TempDir dir;
  std::string big(3 << 20, '\0');
  // The pattern repeats every 251 bytes, a prime, so a power-of-two block lost, doubled or moved
  // shows up as a mismatch.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("big"), big));
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("empty"), ""));
  std::string contents;
  ASSERT_TRUE(ReadRegularFile(dir.Child("big"), big.size(), &contents));
  EXPECT_TRUE(contents == big);
  EXPECT_FALSE(ReadRegularFile(dir.Child("big"), big.size() - 1, &contents));
  ASSERT_TRUE(ReadRegularFile(dir.Child("empty"), 0, &contents));
  EXPECT_EQ(contents, "");
  ASSERT_TRUE(ReadRegularFile("/proc/self/status", 1 << 20, &contents));
  EXPECT_NE(contents.find("Name:"), std::string::npos);
  // The size reads as 0, which is under the limit of 4, so only counting the bytes read can refuse
  // it.
  EXPECT_FALSE(ReadRegularFile("/proc/self/status", 4, &contents));
}

TEST(FileLockTest, WaitsForAHeldLockOnlyUntilTheTimeOut) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("machine.lock");
  // Opened twice because descriptors copied with dup would share one lock and not conflict; this
  // first open also creates the file.
  const int holder = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int waiter = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_GE(waiter, 0);
  ASSERT_TRUE(LockExclusiveWithin(holder, std::chrono::milliseconds(0)));
  EXPECT_FALSE(LockExclusiveWithin(waiter, std::chrono::milliseconds(50)));
  EXPECT_EQ(errno, ETIMEDOUT);
  close(holder);  // releases the lock
  EXPECT_TRUE(LockExclusiveWithin(waiter, std::chrono::milliseconds(0)));
  close(waiter);
}

}  // namespace
}  // namespace platform
