#include "platform/fsutil/write_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_fd.h"
#include "testing/program_lookup.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Sets ACL entries (setfacl's -m syntax, or -b to remove them all) on `path`.
bool SetAcl(const std::string& path, const std::string& acl) {
  const std::string options = acl == "-b" ? "-b" : "-m '" + acl + "'";
  return std::system(("setfacl " + options + " '" + path + "' 2>/dev/null").c_str()) == 0;
}

// What OtherWritersOf says of `path`, read through its name (fd -1) or through a descriptor
// opened as a walk opens it: "" when only root can change it, else the description.
std::string Judged(const std::string& path, bool through_descriptor) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "cannot stat " + path;
  common::ScopedFd fd;
  if (through_descriptor) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
    fd = common::ScopedFd(open(path.c_str(), flags));
    if (!fd.is_valid()) return "cannot open " + path;
  }
  const std::optional<PathControl> control = OtherWritersOf(path, fd.get(), st);
  if (!control) return "";
  EXPECT_EQ(control->place, path);
  return control->Describe();
}

// Folders and files of root's in a temp folder, with real ACLs set by setfacl.
class WriteAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own what is judged";
    if (ov_testing::FindProgram("setfacl").empty()) GTEST_SKIP() << "setfacl is not installed";
    if (!SetAcl(dir_.path(), "u:nobody:r")) {
      GTEST_SKIP() << "the file system of " << dir_.path() << " takes no ACLs";
    }
    ASSERT_TRUE(SetAcl(dir_.path(), "-b"));
  }

  std::string At(const std::string& name) const { return dir_.Child(name); }
  // A folder (or, with `file`, a regular file) of root's with the mode, group and ACL given (in
  // setfacl's -m syntax). The ACL comes after the mode: setfacl widens the mask to cover the
  // entries, unless the ACL names a mask of its own.
  void Make(const std::string& name, bool file, mode_t mode, gid_t group, const std::string& acl) {
    const std::string path = At(name);
    if (file) {
      ASSERT_TRUE(ov_testing::WriteFile(path, "x")) << name;
    } else {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << name;
    }
    ASSERT_EQ(chown(path.c_str(), 0, group), 0) << name;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << name;
    if (!acl.empty()) {
      ASSERT_TRUE(SetAcl(path, acl)) << name << ": " << acl;
    }
  }

  ov_testing::TempDir dir_;
};

TEST_F(WriteAccessTest, CountsWriteTheModeOrTheAclGivesOthers) {
  const std::string nobody = "user nobody (uid 65534)";
  const std::string nogroup = "members of group nogroup (gid 65534)";
  const std::string acl = " through its ACL";
  const struct Case {
    std::string name;
    bool file;
    mode_t mode;
    gid_t group;
    std::string acl;
    std::string writers;  // empty: root's alone; "-": the place's owner's
  } cases[] = {
      {"plain", false, 0755, 0, "", ""},
      {"plain_file", true, 0644, 0, "", ""},
      {"open", false, 0777, 0, "", "other users"},
      {"open_file", true, 0666, 0, "", "other users"},
      {"group", false, 0775, kNogroup, "", nogroup},
      {"group_file", true, 0664, kNogroup, "", nogroup},
      // The ACL's named user and group, on a folder and on a file.
      {"user_acl", false, 0755, 0, "u:nobody:rwx", nobody + acl},
      {"user_acl_file", true, 0644, 0, "u:nobody:rw", nobody + acl},
      {"group_acl", false, 0755, 0, "g:nogroup:rwx", nogroup + acl},
      {"group_acl_file", true, 0644, 0, "g:nogroup:rw", nogroup + acl},
      // The mask takes the write away; the mode's group bits show the mask, not the group.
      {"masked", false, 0755, 0, "u:nobody:rwx,m::rx", ""},
      {"masked_file", true, 0644, 0, "g:nogroup:rw,m::r", ""},
      {"mask_not_group", false, 0755, kNogroup, "u:nobody:rx,g::rx,m::rwx", ""},
      {"group_under_mask", false, 0755, kNogroup, "g::rwx,u:nobody:rx", nogroup + acl},
      // Root named in its own ACL, and an ACL only new entries inherit, give no one else write.
      {"root_named", false, 0755, 0, "u:root:rwx", ""},
      {"default_only", false, 0755, 0, "d:u:nobody:rwx", ""},
      // In a sticky folder each entry stays its owner's.
      {"sticky", false, 01755, 0, "u:nobody:rwx", ""},
      {"sticky_open", false, 01777, 0, "", ""},
  };
  for (const Case& c : cases) Make(c.name, c.file, c.mode, c.group, c.acl);
  for (const bool through_descriptor : {false, true}) {
    for (const Case& c : cases) {
      const std::string expected =
          c.writers.empty() ? "" : At(c.name) + " may be written by " + c.writers;
      EXPECT_EQ(Judged(At(c.name), through_descriptor), expected)
          << c.name << (through_descriptor ? " through a descriptor" : " through its name");
    }
  }
}

TEST_F(WriteAccessTest, AnotherUsersPlaceIsTheirsWhateverItsAcl) {
  Make("theirs", false, 0755, 0, "u:root:rwx");
  ASSERT_EQ(chown(At("theirs").c_str(), kNobody, kNogroup), 0);
  struct stat st;
  ASSERT_EQ(lstat(At("theirs").c_str(), &st), 0);
  const std::optional<PathControl> control = OtherWritersOf(At("theirs"), -1, st);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->owner, std::optional<uid_t>(kNobody));
  EXPECT_EQ(control->Describe(), At("theirs") + " belongs to user nobody (uid 65534)");
}

TEST_F(WriteAccessTest, AnAclThatCannotBeReadCountsAsOthersWrite) {
  Make("plain", false, 0755, 0, "");
  struct stat st;
  ASSERT_EQ(lstat(At("plain").c_str(), &st), 0);
  // A descriptor that reads no attributes.
  const common::ScopedFd path_only(open(At("plain").c_str(), O_PATH | O_CLOEXEC));
  ASSERT_TRUE(path_only.is_valid());
  const std::optional<PathControl> control = OtherWritersOf(At("plain"), path_only.get(), st);
  ASSERT_TRUE(control);
  EXPECT_FALSE(control->owner);
  EXPECT_EQ(control->Describe(), At("plain") +
                                     " may be written by other users, as its ACL cannot be read "
                                     "(Bad file descriptor)");
}

TEST(WriteAccessNoAclTest, AFileSystemWithoutAclsIsJudgedByItsMode) {
  // proc keeps no ACLs (reading one fails with ENOTSUP); its root is root's 0555.
  struct stat st;
  ASSERT_EQ(lstat("/proc", &st), 0);
  if (st.st_uid != 0) GTEST_SKIP() << "/proc is not root's";
  EXPECT_FALSE(OtherWritersOf("/proc", -1, st));
}

// What `answer` gives with the group and user databases given, bound over /etc/group and
// /etc/passwd in a private mount namespace of a child, so this process's are untouched.
// "skip: <why>" when no such namespace can be had.
std::string AnswerWithDatabases(const std::string& group_file, const std::string& passwd_file,
                                const std::function<std::string()>& answer_of_child) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return "no pipe";
  const common::ScopedFd read_end(pipe_fds[0]);
  common::ScopedFd write_end(pipe_fds[1]);
  const pid_t pid = fork();
  if (pid < 0) return "no child";
  if (pid == 0) {
    std::string answer;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount(group_file.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0 ||
        mount(passwd_file.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
      answer = "skip: no private mount namespace";
    } else {
      answer = answer_of_child();
    }
    const ssize_t written = write(write_end.get(), answer.data(), answer.size());
    _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  write_end.Close();
  std::string answer;
  char buffer[512];
  for (ssize_t got; (got = read(read_end.get(), buffer, sizeof(buffer))) > 0;) {
    answer.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the child failed: " + answer;
  }
  return answer;
}

TEST_F(WriteAccessTest, GroupRootCountsWhenItHasAMemberOtherThanRoot) {
  Make("group_root", false, 0775, 0, "");
  Make("group_root_file", true, 0664, 0, "");
  Make("group_root_acl", false, 0755, 0, "g:root:rwx");
  Make("group_obj_acl", false, 0755, 0, "u:root:rwx,g::rwx");
  const std::string root = "root:x:0:0:root:/root:/bin/sh\n";
  const std::string nobody = "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
  const std::string toor = "toor:x:0:0:root again:/root:/bin/sh\n";
  const std::string nogroup = "nogroup:x:65534:\n";
  const std::string members = "members of group root (gid 0)";
  const struct Case {
    std::string what;
    std::string passwd;
    std::string group;
    std::string writers_of_mode;  // empty: root's alone
  } cases[] = {
      {"root alone", root + nobody, "root:x:0:\n" + nogroup, ""},
      {"root listed", root + nobody, "root:x:0:root\n" + nogroup, ""},
      {"root listed by another name", root + toor + nobody, "root:x:0:toor\n" + nogroup, ""},
      {"nobody listed", root + nobody, "root:x:0:root,nobody\n" + nogroup, members},
      {"an unknown name listed", root + nobody, "root:x:0:ghost\n" + nogroup, members},
      {"nobody's primary group", root + "nobody:x:65534:0:nobody:/nonexistent:/usr/sbin/nologin\n",
       "root:x:0:\n" + nogroup, members},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string passwd_file = At("passwd" + std::to_string(n));
    const std::string group_file = At("group" + std::to_string(n++));
    ASSERT_TRUE(ov_testing::WriteFile(passwd_file, c.passwd));
    ASSERT_TRUE(ov_testing::WriteFile(group_file, c.group));
    for (const char* name : {"group_root", "group_root_file", "group_root_acl", "group_obj_acl"}) {
      const bool by_acl = std::string(name).find("acl") != std::string::npos;
      const std::string answer =
          AnswerWithDatabases(group_file, passwd_file, [&] { return Judged(At(name), false); });
      if (answer.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.substr(6);
      const std::string expected = c.writers_of_mode.empty()
                                       ? ""
                                       : At(name) + " may be written by " + c.writers_of_mode +
                                             (by_acl ? " through its ACL" : "");
      EXPECT_EQ(answer, expected) << c.what << ": " << name;
    }
  }
}

// Judging group root walks the user database, whose position the process shares: threads that
// judge at once each walk all of it, and see the user other than root at its end.
TEST_F(WriteAccessTest, ThreadsJudgingAtOnceEachSeeTheWholeUserDatabase) {
  Make("group_root", false, 0775, 0, "");
  std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
  for (int i = 0; i < 300; ++i) {
    passwd += "user" + std::to_string(i) + ":x:" + std::to_string(20000 + i) +
              ":65534::/nonexistent:/usr/sbin/nologin\n";
  }
  passwd += "last:x:29999:0::/nonexistent:/usr/sbin/nologin\n";
  ASSERT_TRUE(ov_testing::WriteFile(At("passwd"), passwd));
  ASSERT_TRUE(ov_testing::WriteFile(At("group"), "root:x:0:\nnogroup:x:65534:\n"));
  const std::string expected =
      At("group_root") + " may be written by members of group root (gid 0)";
  const std::string answer = AnswerWithDatabases(At("group"), At("passwd"), [&] {
    std::vector<std::string> differing(4);  // each thread's first answer other than `expected`
    std::vector<std::thread> threads;
    for (std::string& slot : differing) {
      threads.emplace_back([&expected, path = At("group_root"), first = &slot] {
        for (int i = 0; i < 10 && first->empty(); ++i) {
          const std::string judged = Judged(path, false);
          if (judged != expected) *first = "\"" + judged + "\"";
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::string all;
    for (const std::string& first : differing) all += first;
    return all;
  });
  if (answer.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.substr(6);
  EXPECT_EQ(answer, "");
}

}  // namespace
}  // namespace platform
