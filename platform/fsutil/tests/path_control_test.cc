#include "platform/fsutil/path_control.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace platform {
namespace {

// A tree of root's in which "nobody" owns some places and others may write to some folders.
class PathControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give places to another user";
    const struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    nobody_ = nobody->pw_uid;
    if (!OnlyRootCanChange(dir_.path())) {
      GTEST_SKIP() << "the temp folder is not root's alone: "
                   << WhoCanChange(dir_.path()).Describe();
    }
  }

  std::string At(const std::string& name) const { return dir_.Child(name); }
  void Folder(const std::string& name, mode_t mode, uid_t owner = 0, gid_t group = 0) const {
    ASSERT_EQ(mkdir(At(name).c_str(), 0700), 0) << name;
    ASSERT_EQ(chown(At(name).c_str(), owner, group), 0) << name;
    ASSERT_EQ(chmod(At(name).c_str(), mode), 0) << name;
  }
  void File(const std::string& name, uid_t owner = 0) const {
    ASSERT_TRUE(ov_testing::WriteFile(At(name), "x")) << name;
    ASSERT_EQ(chown(At(name).c_str(), owner, 0), 0) << name;
  }
  // Adds ACL entries (setfacl's -m syntax); false when the file system takes none.
  bool Acl(const std::string& name, const std::string& acl) const {
    return std::system(("setfacl -m '" + acl + "' '" + At(name) + "' 2>/dev/null").c_str()) == 0;
  }
  void Link(const std::string& target, const std::string& name, uid_t owner = 0) const {
    ASSERT_EQ(symlink(target.c_str(), At(name).c_str()), 0) << name;
    ASSERT_EQ(lchown(At(name).c_str(), owner, 0), 0) << name;
  }

  ov_testing::TempDir dir_;
  uid_t nobody_ = 0;
};

TEST_F(PathControlTest, NamesTheFirstPlaceAnotherUserCanChange) {
  Folder("root", 0755);
  Folder("root/deep", 0755);
  File("root/deep/file");
  Folder("users", 0755, nobody_, nobody_);
  Folder("users/roots", 0755);
  Folder("open", 0777);
  Folder("group", 0775, 0, nobody_);
  Folder("sticky", 01777);
  Folder("sticky/roots", 0755);
  File("sticky/users", nobody_);
  File("group_file");
  ASSERT_EQ(chown(At("group_file").c_str(), 0, nobody_), 0);
  ASSERT_EQ(chmod(At("group_file").c_str(), 0664), 0);
  File("open_file");
  ASSERT_EQ(chmod(At("open_file").c_str(), 0666), 0);
  Folder("root/deep/theirs", 0755, nobody_, nobody_);
  Link(At("users"), "root_link_to_users");
  Link(At("root"), "users_link_to_root", nobody_);
  Link("deep/theirs", "root/relative_link");
  Link(At("root/deep"), "root_link_to_deep");
  Link(At("loop_b"), "loop_a");
  Link(At("loop_a"), "loop_b");
  Link(At("sticky/later"), "root_link_to_sticky_missing");
  // Sticky, but only root may write to it.
  Folder("root_sticky", 01755);

  struct Case {
    std::string path;
    std::string place;  // empty: root's alone
    bool owned_by_nobody;
  } cases[] = {
      {At("root/deep/file"), "", false},
      {At("root/deep/missing/more"), "", false},
      {At("root/deep/file/beyond"), "", false},
      {At("users/roots/x"), At("users"), true},
      {At("open/x"), At("open"), false},
      {At("group/x"), At("group"), false},
      {At("group_file"), At("group_file"), false},
      {At("open_file"), At("open_file"), false},
      {At("sticky/roots/x"), "", false},
      // A name missing where others may make names is theirs: whoever makes it first decides
      // what it is. Missing where only root may, it is root's as far as it goes.
      {At("sticky/missing"), At("sticky/missing"), false},
      {At("sticky/missing/more"), At("sticky/missing"), false},
      {At("root_link_to_sticky_missing"), At("sticky/later"), false},
      {At("root_sticky/missing"), "", false},
      {At("sticky/users"), At("sticky/users"), true},
      // A link of root's is followed; one of another user's is that user's to change.
      {At("root_link_to_users/roots"), At("users"), true},
      {At("users_link_to_root/deep"), At("users_link_to_root"), true},
      {At("root/relative_link/x"), At("root/deep/theirs"), true},
      // ".." after a link goes back to where the link led, as the kernel resolves it.
      {At("root_link_to_deep/../deep/theirs"), At("root/deep/theirs"), true},
      {At("root/./deep//file"), "", false},
      {At("loop_a/x"), "", false},
      {"relative/path", "relative/path", false},
  };
  for (const Case& c : cases) {
    const PathControl control = WhoCanChange(c.path);
    EXPECT_EQ(control.place, c.place) << c.path;
    EXPECT_EQ(control.owner.has_value(), c.owned_by_nobody) << c.path;
    if (c.owned_by_nobody && control.owner) {
      EXPECT_EQ(*control.owner, nobody_) << c.path;
    }
    EXPECT_EQ(OnlyRootCanChange(c.path), c.place.empty()) << c.path;
  }
}

TEST_F(PathControlTest, SaysWhoseThePlaceIs) {
  Folder("users", 0755, nobody_, nobody_);
  Folder("open", 0777);
  Folder("group", 0775, 0, nobody_);
  const struct group* group = getgrgid(nobody_);
  ASSERT_TRUE(group);
  EXPECT_EQ(WhoCanChange(At("group/x")).Describe(),
            At("group") + " may be written by members of group " + group->gr_name + " (gid " +
                std::to_string(nobody_) + ")");
  EXPECT_EQ(WhoCanChange(At("users/x")).Describe(),
            At("users") + " belongs to user nobody (uid " + std::to_string(nobody_) + ")");
  EXPECT_EQ(WhoCanChange(At("open/x")).Describe(), At("open") + " may be written by other users");
  Folder("sticky", 01777);
  EXPECT_EQ(WhoCanChange(At("sticky/x")).Describe(),
            At("sticky/x") +
                " may be written by whoever makes it first, as it is missing: " + At("sticky") +
                " may be written by other users, who may make names in it though it is sticky");
  EXPECT_EQ(WhoCanChange(At("x")).Describe(), "");
  EXPECT_EQ(DescribeOwner(4000000000u), "uid 4000000000");
  EXPECT_EQ(DescribeGroup(4000000000u), "gid 4000000000");
}

// Write an ACL gives another user, on a folder on the way or on the last place itself, makes that
// place open to others, and no one user's own: root keeps it.
TEST_F(PathControlTest, SeesWriteAnAclGivesAnotherUser) {
  Folder("on_way", 0755);
  Folder("on_way/roots", 0755);
  Folder("roots", 0755);
  Folder("roots/last", 0755);
  File("roots/file");
  Folder("roots/masked", 0755);
  if (!Acl("on_way", "u:nobody:rwx,d:u:nobody:rwx")) GTEST_SKIP() << "no ACLs here";
  ASSERT_TRUE(Acl("roots/last", "u:nobody:rwx"));
  ASSERT_TRUE(Acl("roots/file", "u:nobody:rw"));
  ASSERT_TRUE(Acl("roots/masked", "u:nobody:rwx,m::rx"));
  const std::string by_nobody =
      " may be written by user nobody (uid " + std::to_string(nobody_) + ") through its ACL";
  const struct {
    std::string path;
    std::string described;  // empty: root's alone
  } cases[] = {
      {At("on_way/roots/x"), At("on_way") + by_nobody},
      {At("roots/last"), At("roots/last") + by_nobody},
      {At("roots/last/x"), At("roots/last") + by_nobody},
      {At("roots/file"), At("roots/file") + by_nobody},
      {At("roots/masked/x"), ""},
  };
  for (const auto& c : cases) {
    const PathControl control = WhoCanChange(c.path);
    EXPECT_EQ(control.Describe(), c.described) << c.path;
    EXPECT_FALSE(control.owner) << c.path;
  }
}

// Judged for one user, that user's places count as root's: its folders and its links, but not a
// folder of its own that others may write to, nor anything of another user's.
TEST_F(PathControlTest, JudgedForAUserCountsItsPlacesAsRoots) {
  const uid_t other = 65533;
  Folder("root", 0755);
  Folder("users", 0755, nobody_, nobody_);
  Folder("users/deep", 0700, nobody_, nobody_);
  Folder("users_open", 0777, nobody_, nobody_);
  Folder("users_sticky", 01777, nobody_, nobody_);
  Folder("users_sticky/own", 0700, nobody_, nobody_);
  Folder("users_sticky/theirs", 0700, other, other);
  Folder("theirs", 0755, other, other);
  Folder("others_group", 0775, 0, other);
  Link(At("users/deep"), "users_link", nobody_);
  Link(At("root"), "theirs_link", other);
  Link(At("theirs"), "users/link_to_theirs", nobody_);
  const struct {
    std::string path;
    std::string place;  // empty: root's and the user's alone
    std::string for_root;
  } cases[] = {
      {At("users/deep/x"), "", At("users")},
      {At("users_link/x"), "", At("users_link")},
      {At("users_sticky/own"), "", At("users_sticky")},
      {At("users_sticky/missing"), At("users_sticky/missing"), At("users_sticky")},
      {At("users_sticky/theirs"), At("users_sticky/theirs"), At("users_sticky")},
      {At("users_open/x"), At("users_open"), At("users_open")},
      {At("theirs/x"), At("theirs"), At("theirs")},
      {At("theirs_link/x"), At("theirs_link"), At("theirs_link")},
      {At("users/link_to_theirs/x"), At("theirs"), At("users")},
      {At("others_group/x"), At("others_group"), At("others_group")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WhoCanChange(c.path, nobody_).place, c.place) << c.path;
    EXPECT_EQ(WhoCanChange(c.path).place, c.for_root) << c.path;
  }
  Folder("users_acl", 0700, nobody_, nobody_);
  if (Acl("users_acl", "u:" + std::to_string(other) + ":rwx")) {
    EXPECT_EQ(WhoCanChange(At("users_acl/x"), nobody_).Describe(),
              At("users_acl") + " may be written by " + DescribeOwner(other) + " through its ACL");
  }
}

}  // namespace
}  // namespace platform
