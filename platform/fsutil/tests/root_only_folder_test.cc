#include "platform/fsutil/root_only_folder.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace platform {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A folder only root can change, where root gives places to another user (nobody); `skip` says
// why not when that cannot be.
struct PlacesOfAnotherUser {
  PlacesOfAnotherUser() {
    const struct passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0) {
      skip = "needs root to give places to another user";
    } else if (!nobody) {
      skip = "no user nobody";
    } else if (!OnlyRootCanChange(dir.path())) {
      skip = WhoCanChange(dir.path()).Describe();
    } else {
      user = nobody->pw_uid;
    }
  }
  // Makes the folder `name` with `mode` (the sticky bit too), owned by `owner`.
  void Folder(const std::string& name, mode_t mode, uid_t owner) {
    ASSERT_EQ(mkdir(dir.Child(name).c_str(), mode), 0) << name;
    ASSERT_EQ(chown(dir.Child(name).c_str(), owner, owner), 0) << name;
    ASSERT_EQ(chmod(dir.Child(name).c_str(), mode), 0) << name;
  }

  ov_testing::TempDir dir;
  std::string skip;
  uid_t user = 0;
};

TEST(MakeRootOnlyFolders, MakesOnlyWhereNoOtherUserCanChangeThePath) {
  PlacesOfAnotherUser places;
  if (!places.skip.empty()) GTEST_SKIP() << places.skip;
  const uid_t user = places.user;
  const ov_testing::TempDir& dir = places.dir;
  places.Folder("theirs", 0755, user);
  places.Folder("sticky", 01777, 0);
  places.Folder("sticky_roots", 01755, 0);
  // What another user made first in a sticky folder, before root came to make it.
  places.Folder("sticky/made_first", 0755, user);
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

// What a program that lists a folder whole and follows every link there would read: root runs it
// only where no other user may make one of those names.
TEST(WhoElseCanMakeNamesBelow, NamesTheFirstFolderOnTheListedTreeAnotherUserMayMakeNamesIn) {
  PlacesOfAnotherUser places;
  if (!places.skip.empty()) GTEST_SKIP() << places.skip;
  const uid_t user = places.user;
  const ov_testing::TempDir& dir = places.dir;
  const auto link = [&](const std::string& target, const std::string& name, uid_t owner) {
    ASSERT_EQ(symlink(target.c_str(), dir.Child(name).c_str()), 0) << name;
    ASSERT_EQ(lchown(dir.Child(name).c_str(), owner, owner), 0) << name;
  };
  places.Folder("secret", 0700, 0);
  places.Folder("theirs", 0755, user);
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("their_file"), "x"));
  ASSERT_EQ(chown(dir.Child("their_file").c_str(), user, user), 0);
  for (const char* top :
       {"plain", "sticky", "sticky_below", "theirs_below", "to_theirs", "to_sticky", "their_link",
        "to_their_file", "loop", "to_nothing", "to_missing_in_sticky", "to_missing_in_roots"}) {
    places.Folder(top, 0755, 0);
  }
  places.Folder("plain/sub", 0755, 0);
  places.Folder("plain/sub/deeper", 0755, 0);
  ASSERT_TRUE(ov_testing::WriteFile(dir.Child("plain/sub/app.desktop"), "x"));
  link(dir.Child("secret"), "plain/to_roots", 0);
  link(dir.Child("plain/sub/app.desktop"), "plain/to_file", 0);
  ASSERT_EQ(chmod(dir.Child("sticky").c_str(), 01777), 0);
  places.Folder("sticky_below/sub", 01777, 0);
  places.Folder("theirs_below/sub", 0755, user);
  link(dir.Child("theirs"), "to_theirs/link", 0);
  link(dir.Child("sticky"), "to_sticky/link", 0);
  link(dir.Child("secret"), "their_link/link", user);
  link(dir.Child("their_file"), "to_their_file/link", 0);
  link(".", "loop/self", 0);
  link(dir.Child("missing"), "to_nothing/link", 0);
  link(dir.Child("sticky/extra"), "to_missing_in_sticky/link", 0);
  link(dir.Child("secret/missing/deeper"), "to_missing_in_roots/link", 0);

  const struct {
    std::string top;
    std::string place;  // the first place another user may make names in; empty: root alone
    std::optional<uid_t> owner;
  } cases[] = {
      // Folders, and root's links to root's folders and files.
      {"plain", "", std::nullopt},
      {"sticky", dir.Child("sticky"), std::nullopt},
      {"sticky_below", dir.Child("sticky_below/sub"), std::nullopt},
      {"theirs_below", dir.Child("theirs_below/sub"), user},
      // Where root's own links lead is listed too.
      {"to_theirs", dir.Child("theirs"), user},
      {"to_sticky", dir.Child("sticky"), std::nullopt},
      {"to_their_file", dir.Child("their_file"), user},
      // Another user's link (root let it be theirs) leads wherever they like.
      {"their_link", dir.Child("their_link/link"), user},
      // Listed without end (the folder is walked to again and again): cannot be judged.
      {"loop", dir.Child("loop"), std::nullopt},
      // Root's link to a missing name leads wherever whoever makes that name decides: another
      // user in a sticky folder (the missing name is theirs), or a user whose folder is made
      // later, even in root's.
      {"to_nothing", dir.Child("to_nothing/link"), std::nullopt},
      {"to_missing_in_sticky", dir.Child("sticky/extra"), std::nullopt},
      {"to_missing_in_roots", dir.Child("to_missing_in_roots/link"), std::nullopt},
  };
  for (const auto& c : cases) {
    const HeldFolder held = WalkToFolder(dir.Child(c.top), FolderWalk{});
    ASSERT_TRUE(held.is_open()) << c.top;
    const PathControl control = WhoElseCanMakeNamesBelow(held);
    EXPECT_EQ(c.place, control.place) << c.top << ": " << control.Describe();
    EXPECT_EQ(c.owner, control.owner) << c.top;
  }
  EXPECT_EQ(
      dir.Child("sticky_below/sub") +
          " may be written by other users, who may make names in it though it is sticky",
      WhoElseCanMakeNamesBelow(WalkToFolder(dir.Child("sticky_below"), FolderWalk{})).Describe());
  EXPECT_EQ(dir.Child("to_missing_in_roots/link") +
                " may be written by other users for all root can tell, as it leads to a missing "
                "name",
            WhoElseCanMakeNamesBelow(WalkToFolder(dir.Child("to_missing_in_roots"), FolderWalk{}))
                .Describe());
  EXPECT_EQ(
      dir.Child("sticky/extra") +
          " may be written by whoever makes it first, as it is missing: " + dir.Child("sticky") +
          " may be written by other users, who may make names in it though it is sticky",
      WhoElseCanMakeNamesBelow(WalkToFolder(dir.Child("to_missing_in_sticky"), FolderWalk{}))
          .Describe());
}

}  // namespace
}  // namespace platform
