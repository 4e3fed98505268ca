/*
 * Tests descriptor ownership, full writes through partial ones, and the atomic replacement of a
 * file. The tests look at the effects from outside: whether a descriptor number is still open,
 * what bytes arrive, and how many entries a folder holds afterwards.
 */
#include "common/file_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "common/scoped_fd.h"
#include "testing/temp_dir.h"

namespace common {
namespace {

size_t EntriesIn(const std::string& folder) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++count;
  }
  return count;
}

// F_GETFD changes nothing and fails on a closed number, so it serves as a probe.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(ScopedFdTest, ClosesOnceAndHandsOverOnMove) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    ScopedFd first(raw);
    ScopedFd second(std::move(first));
    EXPECT_FALSE(first.is_valid());
    EXPECT_EQ(raw, second.get());
    ScopedFd third;
    // The move assignment leaves `third` as the one owner. The descriptor must stay open until the
    // block ends and be closed after it.
    third = std::move(second);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));
}

TEST(ScopedFdTest, ReleaseKeepsTheDescriptorOpenAndCloseReportsOnce) {
  ScopedFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.is_valid());
  int raw = fd.release();
  EXPECT_FALSE(fd.is_valid());
  EXPECT_TRUE(IsOpen(raw));
  // release() left the descriptor without an owner, so a new ScopedFd takes it and closes it.
  ScopedFd again(raw);
  EXPECT_TRUE(again.Close());
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_TRUE(again.Close());  // nothing left to close
}

// A socket pair with a small buffer forces partial writes while the other end drains slowly.
TEST(WriteAllTest, WritesEverythingThroughPartialWrites) {
  int ends[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
  ScopedFd writer(ends[0]), reader(ends[1]);
  int small = 4096;
  ::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  std::string data(1 << 20, '\0');
  // The pattern repeats every 251 bytes, so a lost or repeated block of 4096 shifts it by 80 and
  // the comparison fails.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  std::string received;
  std::thread drain([&] {
    char buffer[1000];
    ssize_t n;
    while ((n = ::read(reader.get(), buffer, sizeof(buffer))) > 0) received.append(buffer, n);
  });
  EXPECT_TRUE(WriteAll(writer.get(), data.data(), data.size()));
  // Closing the writer gives the reader its end of file; without it the thread would wait in read
  // and join would never return.
  writer.Close();
  drain.join();
  EXPECT_TRUE(received == data);
}

TEST(WriteAllTest, FailsOnABadDescriptor) {
  EXPECT_FALSE(WriteAll(-1, "x", 1));
  // With nothing to write, even a bad descriptor succeeds.
  EXPECT_TRUE(WriteAll(-1, "", 0));
}

// The new text is shorter than the old, so a leftover tail would show. A single entry in the
// folder afterwards means that no temp file stayed beside it.
TEST(ReplaceFileTest, ReplacesContentsAndModeAndLeavesNoTempFile) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("a.json");
  ASSERT_TRUE(ov_testing::WriteFile(path, "old contents that are longer than the new"));
  ASSERT_TRUE(ReplaceFileAtomically(path, "new", 0640));
  std::string read;
  ASSERT_TRUE(ov_testing::ReadFile(path, &read));
  EXPECT_EQ("new", read);
  struct stat st;
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(1u, EntriesIn(dir.path()));
}

TEST(ReplaceFileTest, CreatesAMissingFile) {
  ov_testing::TempDir dir;
  const std::string path = dir.Child("fresh");
  // The NUL in the middle shows that the contents are written by length.
  ASSERT_TRUE(ReplaceFileAtomically(path, std::string("a\0b", 3), 0600));
  std::string read;
  ASSERT_TRUE(ov_testing::ReadFile(path, &read));
  EXPECT_EQ(std::string("a\0b", 3), read);
}

TEST(ReplaceFileTest, FailureKeepsWhatIsThereAndRemovesTheTempFile) {
  ov_testing::TempDir dir;
  // A folder cannot be replaced by a file: the rename fails.
  const std::string path = dir.Child("sub");
  ASSERT_TRUE(std::filesystem::create_directories(path + "/inner"));
  EXPECT_FALSE(ReplaceFileAtomically(path, "x", 0644));
  EXPECT_TRUE(std::filesystem::is_directory(path + "/inner"));
  // The one entry is "sub" itself, so the temp file is gone after the failed rename.
  EXPECT_EQ(1u, EntriesIn(dir.path()));
  // Here the folder that should hold the file does not exist.
  EXPECT_FALSE(ReplaceFileAtomically(dir.Child("missing/file"), "x", 0644));
}

TEST(ReplaceFileTest, LeavesNoDescriptorOpen) {
  ov_testing::TempDir dir;
  // Listing this folder opens a descriptor of its own, which both counts include, so it cancels
  // out.
  const size_t before = EntriesIn("/proc/self/fd");
  ASSERT_TRUE(ReplaceFileAtomically(dir.Child("file"), "x", 0600));
  // The path is a folder, so this covers the failing way out as well.
  ASSERT_FALSE(ReplaceFileAtomically(dir.path(), "x", 0600));
  EXPECT_EQ(before, EntriesIn("/proc/self/fd"));
}

}  // namespace
}  // namespace common
