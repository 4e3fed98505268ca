#include "platform/fsutil/held_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// A walk and what it should reach.
struct WalkCase {
  std::string path;
  FolderWalk rules;
  int error;                  // 0: reached
  std::string reached, name;  // the folder as walked, its name in its parent
};

// Whether `held` is what `c` should reach: the folder at `reached_path` (its path on disk), held
// by its own descriptor and found under its name in the parent held with it.
void ExpectWalk(const HeldFolder& held, const WalkCase& c, const std::string& reached_path) {
  EXPECT_EQ(c.error, held.error) << c.path;
  EXPECT_EQ(c.error == 0, held.is_open()) << c.path;
  if (!held.is_open()) return;
  EXPECT_EQ(c.reached, held.path) << c.path;
  EXPECT_EQ(c.name, held.name) << c.path;
  EXPECT_EQ(!c.name.empty(), held.parent.is_valid()) << c.path;
  struct stat by_fd, by_name;
  ASSERT_EQ(0, fstat(held.folder.get(), &by_fd));
  ASSERT_EQ(0, stat(reached_path.c_str(), &by_name));
  EXPECT_EQ(by_name.st_ino, by_fd.st_ino) << c.path;
  if (!c.name.empty()) {
    ASSERT_EQ(0, fstatat(held.parent.get(), c.name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW));
    EXPECT_EQ(by_name.st_ino, by_fd.st_ino) << c.path;
  }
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
  const WalkCase cases[] = {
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
  for (const WalkCase& c : cases) ExpectWalk(WalkToFolder(c.path, c.rules), c, c.reached);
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

// Below a held folder the walk keeps to its tree: no link, no ".." above it.
TEST(WalkBelow, StaysInTheTreeOfTheFolderItBeganIn) {
  ov_testing::TempDir dir;
  ASSERT_EQ(0, mkdir(dir.Child("top").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.Child("top/a").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.Child("outside").c_str(), 0755));
  ASSERT_EQ(0, symlink(dir.Child("outside").c_str(), dir.Child("top/out").c_str()));
  ASSERT_EQ(0, symlink("a", dir.Child("top/to_a").c_str()));
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("top/file"), "x"));
  const common::ScopedFd top(open(dir.Child("top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(top.is_valid());
  FolderWalk look;
  look.judge = false;
  FolderWalk make = look;
  make.make = true;
  const WalkCase cases[] = {
      {"a", look, 0, "a", "a"},          {"", look, 0, "", ""},
      {"a/../a/./", look, 0, "a", "a"},  {"made/deeper", make, 0, "made/deeper", "deeper"},
      {"..", look, EINVAL, "", ""},      {"a/../../top", look, EINVAL, "", ""},
      {"out", look, ELOOP, "", ""},      {"out/x", make, ELOOP, "", ""},
      {"to_a", look, ELOOP, "", ""},     {"file/x", make, ENOTDIR, "", ""},
      {"missing", look, ENOENT, "", ""},
  };
  for (const WalkCase& c : cases)
    ExpectWalk(WalkBelow(top.get(), c.path, c.rules), c, dir.Child("top/" + c.reached));
  EXPECT_FALSE(IsThere(dir.Child("outside/x")));
  EXPECT_FALSE(IsThere(dir.Child("top/missing")));
}

// Drops, for the calling thread alone, root's power to pass by a folder's mode (as a file system
// that maps root to nobody takes it away): a 0600 folder of root's can then be read but not
// searched. False when the thread's capabilities cannot be read or set.
bool DropOverridingModes() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  return syscall(SYS_capset, &header, data) == 0;
}

// A name root cannot look at (EACCES, EIO) is a place root cannot judge, never one of root's:
// the judged walk stops there and says so; a walk that does not judge only fails.
TEST(WalkToFolder, APlaceRootCannotLookAtIsOneItCannotJudge) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  ov_testing::TempDir dir;
  if (!OnlyRootCanChange(dir.path())) GTEST_SKIP() << WhoCanChange(dir.path()).Describe();
  ASSERT_EQ(0, mkdir(dir.Child("closed").c_str(), 0700));
  ASSERT_EQ(0, mkdir(dir.Child("closed/inner").c_str(), 0755));
  ASSERT_EQ(0, chmod(dir.Child("closed").c_str(), 0600));
  const std::string path = dir.Child("closed/inner/VOK_ROVORIV");
  bool dropped = false;
  HeldFolder judged, looked, made;
  PathControl control;
  std::thread([&] {
    dropped = DropOverridingModes();
    if (!dropped) return;
    judged = WalkToFolder(path, FolderWalk{});
    FolderWalk look;
    look.judge = false;
    looked = WalkToFolder(path, look);
    FolderWalk make;
    make.make = true;
    made = WalkToFolder(path, make);
    control = WhoCanChange(path);
  }).join();
  if (!dropped) GTEST_SKIP() << "capabilities cannot be dropped here";
  for (const HeldFolder* held : {&judged, &made}) {
    EXPECT_FALSE(held->is_open());
    EXPECT_EQ(EPERM, held->error);
    EXPECT_EQ(dir.Child("closed/inner"), held->control.place);
    EXPECT_FALSE(held->control.owner);
    EXPECT_EQ(dir.Child("closed/inner") +
                  " may be written by other users for all root can tell, as it cannot be looked "
                  "at (Permission denied)",
              held->control.Describe());
  }
  EXPECT_EQ(dir.Child("closed/inner"), control.place);
  EXPECT_FALSE(looked.is_open());
  EXPECT_EQ(EACCES, looked.error);
  EXPECT_TRUE(looked.control.root_only());
  ASSERT_EQ(0, chmod(dir.Child("closed").c_str(), 0700));
  EXPECT_FALSE(IsThere(path));
}

// Another user makes a missing folder first, between the walk's look and its mkdirat (in a
// sticky folder anyone may): the walk judges what is there once made and makes nothing in it.
TEST(WalkToFolder, AFolderAnotherUserMakesFirstStopsTheMake) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  ov_testing::TempDir dir;
  if (!OnlyRootCanChange(dir.path())) GTEST_SKIP() << WhoCanChange(dir.path()).Describe();
  ASSERT_EQ(0, mkdir(dir.Child("sticky").c_str(), 0755));
  ASSERT_EQ(0, chmod(dir.Child("sticky").c_str(), 01777));
  const std::string taken = dir.Child("sticky/usr");
  std::vector<std::string> about_to_make;
  FolderWalk make;
  make.make = true;
  make.before_make = [&](const std::string& place) {
    about_to_make.push_back(place);
    if (place != taken) return;
    ASSERT_EQ(0, mkdir(place.c_str(), 0777));
    ASSERT_EQ(0, chown(place.c_str(), nobody->pw_uid, nobody->pw_gid));
  };
  const HeldFolder held = WalkToFolder(dir.Child("sticky/usr/local/share/applications"), make);
  EXPECT_FALSE(held.is_open());
  EXPECT_EQ(EPERM, held.error);
  EXPECT_EQ(taken, held.control.place);
  EXPECT_EQ(nobody->pw_uid, held.control.owner.value_or(0));
  EXPECT_EQ(std::vector<std::string>{taken}, about_to_make);
  EXPECT_FALSE(IsThere(taken + "/local"));

  // Left alone, the walk makes and holds every folder, each root's.
  const HeldFolder own = WalkToFolder(dir.Child("sticky/own/local/share"), make);
  ASSERT_TRUE(own.is_open()) << own.control.Describe();
  EXPECT_TRUE(own.judged);
  struct stat st;
  ASSERT_EQ(0, fstat(own.folder.get(), &st));
  EXPECT_EQ(0u, st.st_uid);
  EXPECT_EQ(3u, about_to_make.size() - 1);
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
  // The folder as a walk judging as root would hold it; its files are judged by the same rule.
  FolderWalk look;
  look.judge = false;
  HeldFolder folder = WalkToFolder(dir.path(), look);
  ASSERT_TRUE(folder.is_open());
  folder.judged = root;
  for (const auto& c : cases) {
    if (c.others_place && (!root || (!nobody && std::string(c.name) == "users"))) continue;
    PathControl control;
    errno = 0;
    const common::ScopedFd opened = OpenJudgedFileAt(folder, c.name, &control);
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

// A temp file is a new file of the held folder, made by that descriptor: never one that is there
// (a file, or a link another user placed under the name that comes), and a name of another shape
// is refused.
TEST(MakeTempFileAt, MakesANewFileInTheHeldFolderOnly) {
  ov_testing::TempDir dir;
  ASSERT_EQ(0, mkdir(dir.Child("held").c_str(), 0755));
  const common::ScopedFd held(open(dir.Child("held").c_str(), kFolderOpenFlags));
  ASSERT_TRUE(held.is_valid());
  // The path now leads elsewhere: the file still goes into the folder held.
  ASSERT_EQ(0, rename(dir.Child("held").c_str(), dir.Child("away").c_str()));
  ASSERT_EQ(0, mkdir(dir.Child("other").c_str(), 0755));
  ASSERT_EQ(0, symlink(dir.Child("other").c_str(), dir.Child("held").c_str()));
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    std::string name = "app.desktop.XXXXXX";
    const common::ScopedFd file = MakeTempFileAt(held.get(), &name[0]);
    ASSERT_TRUE(file.is_valid()) << strerror(errno);
    EXPECT_EQ(0u, name.find("app.desktop."));
    EXPECT_EQ(std::string::npos, name.find("XXXXXX"));
    struct stat st;
    ASSERT_EQ(0, lstat(dir.Child("away/" + name).c_str(), &st)) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    names.push_back(name);
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_FALSE(IsThere(dir.Child("other/" + names[0])));

  for (const char* shape : {"app.desktop", "XXXXX", "app.XXXXXX.desktop"}) {
    std::string name = shape;
    errno = 0;
    EXPECT_FALSE(MakeTempFileAt(held.get(), &name[0]).is_valid()) << shape;
    EXPECT_EQ(EINVAL, errno) << shape;
  }
}

}  // namespace
}  // namespace platform
