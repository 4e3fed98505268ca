#include "platform/fsutil/held_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/temp_dir.h"

namespace platform {
namespace {

bool IsThere(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool CreateAt(int folder, const std::string& name) {
  const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  return fd >= 0 && close(fd) == 0;
}

// What is reached and why not, judged or not, links followed or not.
TEST(WalkToFolder, HoldsTheFolderThePathLeadsToOrSaysWhyNot) {
  ov_testing::TempDir dir;
  ASSERT_EQ(0, mkdir(dir.Child("a").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.Child("a/b").c_str(), 0755));
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("a/file"), "x"));
  ASSERT_EQ(0, symlink("b", dir.Child("a/to_b").c_str()));
  ASSERT_EQ(0, symlink("to_b", dir.Child("a/to_to_b").c_str()));
  FolderWalk look;
  look.judge = false;
  FolderWalk no_last_link = look;
  no_last_link.follow_last_link = false;
  const struct {
    std::string path;
    FolderWalk rules;
    int error;                  // 0: reached
    std::string reached, name;  // the folder as walked, its name in its parent
  } cases[] = {
      {dir.Child("a/b"), look, 0, dir.Child("a/b"), "b"},
      {dir.Child("a/./b/../b/"), look, 0, dir.Child("a/b"), "b"},
      {dir.Child("a/to_to_b"), look, 0, dir.Child("a/b"), "b"},
      {dir.Child("a/to_b/.."), look, 0, dir.Child("a"), "a"},
      {dir.Child("a/to_b"), no_last_link, ELOOP, "", ""},
      {dir.Child("a/to_b/x/.."), no_last_link, ENOENT, "", ""},
      {dir.Child("a/file"), look, ENOTDIR, "", ""},
      {dir.Child("a/file/x"), look, ENOTDIR, "", ""},
      {dir.Child("a/missing/x"), look, ENOENT, "", ""},
      {"a/b", look, EINVAL, "", ""},
      {"/", look, 0, "/", ""},
  };
  for (const auto& c : cases) {
    const HeldFolder held = WalkToFolder(c.path, c.rules);
    EXPECT_EQ(c.error, held.error) << c.path;
    EXPECT_EQ(c.error == 0, held.is_open()) << c.path;
    if (!held.is_open()) continue;
    EXPECT_EQ(c.reached, held.path) << c.path;
    EXPECT_EQ(c.name, held.name) << c.path;
    struct stat by_fd, by_name;
    ASSERT_EQ(0, fstat(held.folder.get(), &by_fd));
    ASSERT_EQ(0, stat(c.reached.c_str(), &by_name));
    EXPECT_EQ(by_name.st_ino, by_fd.st_ino) << c.path;
    if (!c.name.empty()) {
      ASSERT_EQ(0, fstatat(held.parent.get(), c.name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW));
      EXPECT_EQ(by_name.st_ino, by_fd.st_ino) << c.path;
    }
  }
  EXPECT_FALSE(IsThere(dir.Child("a/missing")));
}

// A folder renamed away once walked and another put in its place: what is written through the
// held descriptor lands in the folder walked, and the new one gets nothing.
TEST(WalkToFolder, WritesGoToTheFolderWalkedNotToOneSwappedIn) {
  ov_testing::TempDir dir;
  FolderWalk make;
  make.make = true;
  make.judge = false;
  const HeldFolder held = WalkToFolder(dir.Child("made/VOK_ROVORIV"), make);
  ASSERT_TRUE(held.is_open()) << held.error << " " << held.control.Describe();
  ASSERT_EQ(0, rename(dir.Child("made/VOK_ROVORIV").c_str(), dir.Child("made/away").c_str()));
  ASSERT_EQ(0, mkdir(dir.Child("elsewhere").c_str(), 0755));
  ASSERT_EQ(0, symlink(dir.Child("elsewhere").c_str(), dir.Child("made/VOK_ROVORIV").c_str()));

  ASSERT_TRUE(CreateAt(held.folder.get(), "payload.bin"));
  EXPECT_TRUE(IsThere(dir.Child("made/away/payload.bin")));
  EXPECT_FALSE(IsThere(dir.Child("elsewhere/payload.bin")));
  // Removing it by name through the held parent takes the link's name, never the folder behind.
  EXPECT_NE(0, unlinkat(held.parent.get(), held.name.c_str(), AT_REMOVEDIR));
  EXPECT_EQ(ENOTDIR, errno);
  EXPECT_TRUE(IsThere(dir.Child("elsewhere")));
}

// The run-time installer's check: the opened file itself, not its name.
TEST(OpenJudgedFileAt, OpensOnlyARegularFileAndAsRootOnlyOneNoOtherUserCanChange) {
  ov_testing::TempDir dir;
  const bool root = geteuid() == 0;
  const struct passwd* nobody = getpwnam("nobody");
  const auto file = [&](const std::string& name, mode_t mode, uid_t owner) {
    ASSERT_TRUE(ov_testing::WriteFile(dir.Child(name), "#!/bin/sh\n"));
    ASSERT_EQ(0, chmod(dir.Child(name).c_str(), mode));
    if (root) {
      ASSERT_EQ(0, chown(dir.Child(name).c_str(), owner, 0));
    }
  };
  file("roots", 0755, 0);
  file("everyones", 0777, 0);
  if (nobody) file("users", 0755, nobody->pw_uid);
  ASSERT_EQ(0, symlink("roots", dir.Child("link").c_str()));
  ASSERT_EQ(0, mkfifo(dir.Child("fifo").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.Child("folder").c_str(), 0755));
  const struct {
    const char* name;
    int error;          // 0: opened
    bool others_place;  // as root: refused for another user's control
  } cases[] = {
      {"roots", 0, false},        {"everyones", EPERM, true}, {"users", EPERM, true},
      {"link", ELOOP, false},     {"fifo", EACCES, false},    {"folder", EACCES, false},
      {"missing", ENOENT, false},
  };
  const common::ScopedFd folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.is_valid());
  for (const auto& c : cases) {
    if (c.others_place && (!root || (!nobody && std::string(c.name) == "users"))) continue;
    PathControl control;
    errno = 0;
    const common::ScopedFd opened =
        OpenJudgedFileAt(folder.get(), c.name, dir.Child(c.name), &control);
    EXPECT_EQ(c.error == 0, opened.is_valid()) << c.name;
    if (c.error != 0) {
      EXPECT_EQ(c.error, errno) << c.name;
    }
    EXPECT_EQ(c.others_place ? dir.Child(c.name) : "", control.place) << c.name;
    if (opened.is_valid()) {
      EXPECT_NE(0, fcntl(opened.get(), F_GETFD) & FD_CLOEXEC) << c.name;
    }
  }
}

}  // namespace
}  // namespace platform
