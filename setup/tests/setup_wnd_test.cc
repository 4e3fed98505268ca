#include "setup/window/setup_wnd.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fsutil/path_control.h"
#include "setup_test_support.h"
#include "testing/temp_dir.h"

namespace {

using setup_test::U16;
using setup_test::U8;

TEST(SetupWndTest, InstallFolderForAppendsTheSuffixOnce) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {u"/data/Apps", u"/data/Apps/VOK_ROVORIV/"},
      {u"/data/Apps/", u"/data/Apps/VOK_ROVORIV/"},
      {u"\\data\\apps\\vok_rovoriv", u"/data/apps/vok_rovoriv/"},
      {u"/data//apps/VOK_ROVORIV//", u"/data/apps/VOK_ROVORIV/"},
      {u"/data/xVOK_ROVORIV", u"/data/xVOK_ROVORIV/VOK_ROVORIV/"},
      // Only a folder longer than the suffix can end with it.
      {u"/VOK_ROVORIV", u"/VOK_ROVORIV/VOK_ROVORIV/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(InstallFolderFor(c.text)), U8(c.expected)) << U8(c.text);
    // The uninstaller takes every folder so named.
    EXPECT_TRUE(HasInstallDirName(InstallFolderFor(c.text))) << U8(c.text);
  }
}

TEST(SetupWndTest, IsValidInstallPathTable) {
  struct Case {
    std::u16string path;
    bool valid;
  } cases[] = {
      {u"/opt/Orvale/", true},
      {u"/home/用户/应用/", true},
      {u"/", false},
      {u"", false},
      {u"relative/dir/", false},
      {u"//server/share/", true},
      {u"/opt/a*b/", false},
      {u"/opt/a|b/", false},
      {u"/opt/a:b/", false},
      {u"/opt/a\"b/", false},
      {u"/opt/<a>/", false},
      {u"/opt/a?/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidInstallPath(c.path), c.valid) << U8(c.path);
}

TEST(SetupWndTest, FreeSpaceTextSwitchesToGigabytesAbove1024) {
  EXPECT_EQ(U8(FreeSpaceText(1024)), "可用空间：1024.00M");
  EXPECT_EQ(U8(FreeSpaceText(2048)), "可用空间：2.00G");
  EXPECT_EQ(U8(FreeSpaceText(0)), "可用空间：0.00M");
  // Above 4 GiB nothing wraps.
  EXPECT_EQ(U8(FreeSpaceText(6.5 * 1024 * 1024)), "可用空间：6656.00G");
}

TEST(SetupWndTest, DiskFreeMegabytesOfAFolderNotYetMade) {
  ov_testing::TempDir dir;
  const double free = GetDiskFreeMegabytes(U16(dir.path() + "/not/yet/there/"));
  EXPECT_GT(free, 0.0);
  EXPECT_EQ(GetDiskFreeMegabytes(u"relative/folder/"), 0.0);
  EXPECT_EQ(GetDiskFreeMegabytes(u""), 0.0);
}

// What the folder check says of each folder, asked in a child process with nobody's rights when we
// are root (root may write anywhere).
std::u16string ErrorAsUser(const std::u16string& text) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return u"pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(1);
    const std::string error = U8(InstallPathError(text, 1024));
    (void)!write(pipe_fds[1], error.data(), error.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string answer;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    answer.append(buffer, static_cast<size_t>(got));
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  return U16(answer);
}

TEST(SetupWndTest, TheFolderCheckSaysWhatIsWrongWithAFolder) {
  // The check runs as nobody too.
  ov_testing::TempDir dir(ov_testing::TempDirAccess::kEveryUser);
  ASSERT_EQ(mkdir(dir.Child("locked").c_str(), 0555), 0);
  ASSERT_EQ(mkdir(dir.Child("open").c_str(), 0777), 0);
  chmod(dir.Child("open").c_str(), 0777);
  struct Case {
    std::u16string text;
    std::u16string error;
  } cases[] = {
      {U16(dir.Child("open")), u""},
      {U16(dir.Child("open/not/yet/made")), u""},
      {u"relative/apps", kRelativePathText},
      {u"", kRelativePathText},
      {U16(dir.Child("open/a|b")), kInvalidPathText},
      // The nearest folder that exists cannot be written into.
      {U16(dir.Child("locked")), kNotWritablePathText},
      {U16(dir.Child("locked/apps/more")), kNotWritablePathText},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(ErrorAsUser(c.text)), U8(c.error)) << U8(c.text);
  // Room is checked last.
  EXPECT_EQ(InstallPathError(U16(dir.Child("open")), 29.9), kNoSpaceText);
  EXPECT_EQ(InstallPathError(u"relative", 0), kRelativePathText);
}

// As root, a folder that another user can change is refused: that user could swap what root
// writes there, and then runs, between the two. Whose it is comes with the refusal.
TEST(SetupWndTest, AsRootAFolderAnotherUserCanChangeIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
  constexpr uid_t kNobody = 65534;
  ov_testing::TempDir dir;
  chmod(dir.path().c_str(), 0755);
  if (!platform::OnlyRootCanChange(dir.path())) GTEST_SKIP() << "the temp folder is not root's";
  const auto folder = [&](const std::string& name, mode_t mode, uid_t owner, gid_t group) {
    ASSERT_EQ(mkdir(dir.Child(name).c_str(), 0700), 0) << name;
    ASSERT_EQ(chown(dir.Child(name).c_str(), owner, group), 0) << name;
    ASSERT_EQ(chmod(dir.Child(name).c_str(), mode), 0) << name;
  };
  folder("roots", 0755, 0, 0);
  folder("theirs", 0755, kNobody, kNobody);
  folder("theirs/roots", 0755, 0, 0);
  folder("open", 0777, 0, 0);
  folder("group", 0775, 0, kNobody);
  folder("sticky", 01777, 0, 0);
  folder("sticky/roots", 0755, 0, 0);
  folder("sticky/made_first", 0755, 0, 0);
  folder("sticky/made_first/VOK_ROVORIV", 0755, kNobody, kNobody);
  ASSERT_EQ(symlink(dir.Child("roots").c_str(), dir.Child("their_link").c_str()), 0);
  ASSERT_EQ(lchown(dir.Child("their_link").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(symlink(dir.Child("roots").c_str(), dir.Child("roots_link").c_str()), 0);
  const std::string theirs = " belongs to " + platform::DescribeOwner(kNobody);
  const struct {
    std::string folder;
    std::string other_user;  // empty: only root can change it
  } cases[] = {
      {"roots", ""},
      {"roots/not/yet/made", ""},
      {"roots_link", ""},
      // A folder of root's below a sticky one such as /tmp stays root's; one not yet made there
      // is whoever's makes it first.
      {"sticky/roots", ""},
      {"sticky",
       dir.Child("sticky/VOK_ROVORIV") +
           " may be written by whoever makes it first, as it is missing: " + dir.Child("sticky") +
           " may be written by other users, who may make names in it though it is sticky"},
      {"theirs", dir.Child("theirs") + theirs},
      {"theirs/roots", dir.Child("theirs") + theirs},
      {"sticky/made_first", dir.Child("sticky/made_first/VOK_ROVORIV") + theirs},
      {"their_link", dir.Child("their_link") + theirs},
      {"open", dir.Child("open") + " may be written by other users"},
      {"group",
       dir.Child("group") + " may be written by members of " + platform::DescribeGroup(kNobody)},
  };
  for (const auto& c : cases) {
    const std::u16string text = U16(dir.Child(c.folder));
    EXPECT_EQ(OtherUserControlOfInstallFolder(text), c.other_user) << c.folder;
    EXPECT_EQ(U8(InstallPathError(text, 1024)), c.other_user.empty() ? "" : U8(kOtherUserPathText))
        << c.folder;
  }
}

}  // namespace
