#include "platform/fsutil/root_only_folder.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/temp_dir.h"

namespace platform {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(MakeRootOnlyFolders, MakesOnlyWhereNoOtherUserCanChangeThePath) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give places to another user";
  const struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const uid_t user = nobody->pw_uid;
  ov_testing::TempDir dir;
  if (!OnlyRootCanChange(dir.path())) GTEST_SKIP() << WhoCanChange(dir.path()).Describe();
  const auto folder = [&](const std::string& name, mode_t mode, uid_t owner) {
    ASSERT_EQ(mkdir(dir.Child(name).c_str(), mode), 0) << name;
    ASSERT_EQ(chown(dir.Child(name).c_str(), owner, owner), 0) << name;
    ASSERT_EQ(chmod(dir.Child(name).c_str(), mode), 0) << name;
  };
  folder("theirs", 0755, user);
  folder("sticky", 01777, 0);
  folder("sticky_roots", 01755, 0);
  // What another user made first in a sticky folder, before root came to make it.
  folder("sticky/made_first", 0755, user);
  ASSERT_EQ(symlink(dir.Child("theirs").c_str(), dir.Child("sticky/their_link").c_str()), 0);
  ASSERT_EQ(lchown(dir.Child("sticky/their_link").c_str(), user, user), 0);
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("file"), "x"));

  const struct {
    std::string path;
    bool made;
    std::string place;      // who else can change it; empty: root alone
    std::string untouched;  // what must not have been made
  } cases[] = {
      {dir.Child("a/b/c"), true, "", ""},
      {dir.Child("sticky/root_made/x"), true, "", ""},
      {dir.Child("theirs/x/y"), false, dir.Child("theirs"), dir.Child("theirs/x")},
      {dir.Child("sticky/made_first/x"), false, dir.Child("sticky/made_first"),
       dir.Child("sticky/made_first/x")},
      {dir.Child("sticky/their_link/x"), false, dir.Child("sticky/their_link"),
       dir.Child("theirs/x")},
      // Root's alone, yet a file stands in the way.
      {dir.Child("file/x"), false, "", ""},
      // Root's to walk through, but others may make names in it.
      {dir.Child("sticky"), false, dir.Child("sticky"), ""},
      {dir.Child("sticky_roots"), true, "", ""},
  };
  for (const auto& c : cases) {
    PathControl control;
    errno = 0;
    const bool made = MakeRootOnlyFolders(c.path, 0755, &control);
    const int error = errno;
    EXPECT_EQ(made, c.made) << c.path;
    EXPECT_EQ(control.place, c.place) << c.path;
    if (c.made) {
      struct stat st;
      ASSERT_EQ(lstat(c.path.c_str(), &st), 0) << c.path;
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_uid, 0u);
    } else if (c.place.empty()) {
      EXPECT_NE(error, 0) << c.path << ": errno says why it could not be made";
    }
    if (!c.untouched.empty()) {
      EXPECT_FALSE(Exists(c.untouched)) << c.untouched;
    }
    // Judged the same way without making anything, once the folder is there.
    EXPECT_EQ(control.place, WhoElseCanChangeFolder(c.path).place) << c.path;
  }
  EXPECT_EQ(dir.Child("sticky") +
                " may be written by other users, who may make names in it though "
                "it is sticky",
            WhoElseCanChangeFolder(dir.Child("sticky")).Describe());
}

}  // namespace
}  // namespace platform
