#include "platform/single_instance/single_instance_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "common/group_entry.h"
#include "common/user_entry.h"
#include "platform/fsutil/path_control.h"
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

  SingleInstanceLock::Refusal refusal = SingleInstanceLock::Refusal::kNone;
  EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(dir.path(), kName, &refusal));
  EXPECT_EQ(SingleInstanceLock::Refusal::kHeld, refusal);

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
  // None of these is another instance: the lock cannot be had at all.
  for (const auto& [folder, name] : {std::pair<std::string, std::string>{dir.path(), kName},
                                     {dir.Child("missing"), kName},
                                     {"", kName},
                                     {dir.path(), "a/b"}}) {
    SingleInstanceLock::Refusal refusal = SingleInstanceLock::Refusal::kNone;
    EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(folder, name, &refusal));
    EXPECT_EQ(SingleInstanceLock::Refusal::kUnavailable, refusal) << folder << " " << name;
  }
}

constexpr uid_t kUser = 65534;   // nobody, whose installers are started
constexpr uid_t kOther = 65533;  // another local user

// Reads what the other end wrote until it closes.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  return text;
}

bool BecomeUser(uid_t uid) {
  return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// Runs `body` in a child process and returns what it returned; "failed" when the child fails.
std::string InChild(const std::function<std::string()>& body) {
  int report[2];
  if (pipe(report) != 0) return "failed";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const std::string text = body();
    _exit(write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(report[1]);
  const std::string text = ReadAll(report[0]);
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "failed";
}

// Runs `body` in a child process with the rights of `uid`.
std::string RunAs(uid_t uid, const std::function<std::string()>& body) {
  return InChild([&] {
    if (!BecomeUser(uid)) _exit(1);
    return body();
  });
}

// Every folder the choice may look at lies in one temp folder: the runtime folder "run", the
// home "home" and the shared temp folder "tmp" (sticky and open to all, as /tmp is).
class LockFolderChoice {
 public:
  LockFolderChoice() : dir_(ov_testing::TempDirAccess::kEveryUser) {
    mkdir(Path("tmp").c_str(), 0777);
    chmod(Path("tmp").c_str(), 01777);
  }
  std::string Path(const std::string& name) const { return dir_.Child(name); }
  // The facts of `uid` whose folders are the named ones in the temp folder ("" for none, a path
  // starting with '/' or '.' as it is).
  LockFolderFacts Facts(uid_t uid, const std::string& runtime, const std::string& home,
                        const std::string& chosen = "") const {
    LockFolderFacts facts;
    facts.uid = uid;
    facts.runtime = Named(runtime);
    facts.home = Named(home);
    if (!chosen.empty()) facts.chosen = Named(chosen);
    facts.shared_temp = Path("tmp");
    return facts;
  }
  // The folder chosen by a process of `uid`'s with `facts`, its owner and mode
  // ("<folder> <uid> <mode>"), or "none: <why>"; the temp folder's path is written "T".
  std::string Choose(const LockFolderFacts& facts) const {
    return InChild([&] {
      if (facts.uid != 0 && !BecomeUser(facts.uid)) _exit(1);
      const LockDirectory folder = ChooseLockDirectory(facts);
      struct stat st;
      std::string text = "none: " + folder.why_none;
      if (!folder.path.empty() && lstat(folder.path.c_str(), &st) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%o", static_cast<unsigned>(st.st_mode & 07777));
        text = folder.path + " " + std::to_string(st.st_uid) + " " + mode;
      }
      for (size_t at = text.find(dir_.path()); at != std::string::npos;
           at = text.find(dir_.path())) {
        text.replace(at, dir_.path().size(), "T");
      }
      return text;
    });
  }

 private:
  std::string Named(const std::string& name) const {
    return name.empty() || name[0] == '/' || name[0] == '.' ? name : Path(name);
  }
  ov_testing::TempDir dir_;
};

// Makes `folder` with `mode` for `uid`.
bool MakeFolderOf(const std::string& folder, uid_t uid, mode_t mode = 0700) {
  return mkdir(folder.c_str(), mode) == 0 && chmod(folder.c_str(), mode) == 0 &&
         chown(folder.c_str(), uid, uid) == 0;
}

// Makes `link`, leading to `target`, a link of `owner`'s.
bool MakeLinkOf(const std::string& target, const std::string& link, uid_t owner) {
  return symlink(target.c_str(), link.c_str()) == 0 && lchown(link.c_str(), owner, owner) == 0;
}

// Gives `place` to the group of `gid`.
bool GiveToGroup(const std::string& place, gid_t gid) {
  return chown(place.c_str(), static_cast<uid_t>(-1), gid) == 0;
}

// Makes the home of kUser (0755) with a ".cache" folder of `owner`'s with `mode`.
bool MakeHomeWithCacheOf(const LockFolderChoice& choice, uid_t owner, mode_t mode) {
  return MakeFolderOf(choice.Path("home"), kUser, 0755) &&
         MakeFolderOf(choice.Path("home/.cache"), owner, mode);
}

// Lets `uid` write to `place` by an ACL entry of its own; false when the file system takes none.
bool AllowWrite(const std::string& place, uid_t uid) {
  const std::string command =
      "setfacl -m 'u:" + std::to_string(uid) + ":rwx' '" + place + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// Whether the file system of the choice's folders takes ACLs.
bool AclsTakenIn(const LockFolderChoice& choice) {
  const std::string probe = choice.Path("acl-probe");
  const bool taken = mkdir(probe.c_str(), 0700) == 0 && AllowWrite(probe, kOther);
  rmdir(probe.c_str());
  return taken;
}

constexpr bool kNeedsAcls = true;

// Where the lock folder is, by the user, the machine's folders and the user database: a folder
// another user made first, or a link in its place, is refused and never passed over.
TEST(SingleInstanceLock, TheFolderIsChosenByTheUserAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const std::string other = DescribeOwner(kOther);
  const std::string other_group = "members of " + DescribeGroup(kOther);
  const struct {
    std::string name;
    std::function<bool(const LockFolderChoice&)> prepare;  // as root
    uid_t user;
    std::string runtime, home, chosen;
    std::string expected;
    bool needs_acls = false;
  } cases[] = {
      {"the user's private runtime folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("run"), kUser) && MakeFolderOf(c.Path("home"), kUser, 0755);
       },
       kUser, "run", "home", "", "T/run 65534 700"},
      {"no runtime folder: the home's, made private",
       [](const LockFolderChoice& c) { return MakeFolderOf(c.Path("home"), kUser, 0755); }, kUser,
       "run", "home", "", "T/home/.cache/vokinst 65534 700"},
      {"another user's runtime folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("run"), kOther) && MakeFolderOf(c.Path("home"), kUser, 0755);
       },
       kUser, "run", "home", "", "T/home/.cache/vokinst 65534 700"},
      {"a runtime folder others may write to",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("run"), kUser, 0777) &&
                MakeFolderOf(c.Path("home"), kUser, 0755);
       },
       kUser, "run", "home", "", "T/home/.cache/vokinst 65534 700"},
      {"a link in place of the runtime folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("elsewhere"), kUser) &&
                symlink(c.Path("elsewhere").c_str(), c.Path("run").c_str()) == 0 &&
                MakeFolderOf(c.Path("home"), kUser, 0755);
       },
       kUser, "run", "home", "", "T/home/.cache/vokinst 65534 700"},
      {"another user's vokinst folder in the home",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("home"), kUser, 0755) &&
                MakeFolderOf(c.Path("home/.cache"), kUser) &&
                MakeFolderOf(c.Path("home/.cache/vokinst"), kOther);
       },
       kUser, "run", "home", "", "none: T/home/.cache/vokinst belongs to " + other},
      {"a link in place of the home's vokinst folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("home"), kUser, 0755) &&
                MakeFolderOf(c.Path("home/.cache"), kUser) &&
                MakeFolderOf(c.Path("elsewhere"), kUser) &&
                symlink(c.Path("elsewhere").c_str(), c.Path("home/.cache/vokinst").c_str()) == 0;
       },
       kUser, "run", "home", "", "none: T/home/.cache/vokinst is a symbolic link"},
      // A .cache only root and the user decide about, where the folder cannot be made: every run
      // of the user meets the same refusal, so the home is passed over.
      {"a .cache of root's the user may not write to",
       [](const LockFolderChoice& c) { return MakeHomeWithCacheOf(c, 0, 0755); }, kUser, "run",
       "home", "", "T/tmp/vokinst-65534 65534 700"},
      {"a .cache of root's the user may not enter",
       [](const LockFolderChoice& c) { return MakeHomeWithCacheOf(c, 0, 0700); }, kUser, "run",
       "home", "", "T/tmp/vokinst-65534 65534 700"},
      {"a file of root's in place of .cache",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("home"), kUser, 0755) &&
                ov_testing::WriteFile(c.Path("home/.cache"), "");
       },
       kUser, "run", "home", "", "T/tmp/vokinst-65534 65534 700"},
      {"a .cache of the user's that it may not write to",
       [](const LockFolderChoice& c) { return MakeHomeWithCacheOf(c, kUser, 0500); }, kUser, "run",
       "home", "", "T/tmp/vokinst-65534 65534 700"},
      {"a .cache of root's, and the shared temp folder another user made first",
       [](const LockFolderChoice& c) {
         return MakeHomeWithCacheOf(c, 0, 0755) &&
                MakeFolderOf(c.Path("tmp/vokinst-65534"), kOther);
       },
       kUser, "run", "home", "",
       "none: no runtime folder and no usable home (T/home/.cache/vokinst cannot be made: "
       "Permission denied), and T/tmp/vokinst-65534 belongs to " +
           other},
      // A home or .cache where another user decides what stands, whatever it holds: that user
      // could move the lock folder away from a run that holds it, or lift or bring about a
      // refusal, so using it or passing it over would split the lock: no folder.
      {"a .cache of another user's",
       [](const LockFolderChoice& c) { return MakeHomeWithCacheOf(c, kOther, 0755); }, kUser, "run",
       "home", "", "none: T/home/.cache belongs to " + other},
      {"a .cache of root's a group may write to",
       [](const LockFolderChoice& c) {
         return MakeHomeWithCacheOf(c, 0, 0775) && GiveToGroup(c.Path("home/.cache"), kOther);
       },
       kUser, "run", "home", "", "none: T/home/.cache may be written by " + other_group},
      {"a .cache of root's in a home others may write to",
       [](const LockFolderChoice& c) {
         return MakeHomeWithCacheOf(c, 0, 0755) && chmod(c.Path("home").c_str(), 0777) == 0;
       },
       kUser, "run", "home", "", "none: T/home may be written by other users"},
      // The user's own link in place of .cache is the user's to decide, as a .cache of the user's
      // is: what it leads to is judged, all the way from "/".
      {"the user's link in place of .cache to a folder of root's",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("home"), kUser, 0755) &&
                MakeFolderOf(c.Path("roots"), 0, 0755) &&
                MakeLinkOf(c.Path("roots"), c.Path("home/.cache"), kUser);
       },
       kUser, "run", "home", "", "T/tmp/vokinst-65534 65534 700"},
      {"the user's link in place of .cache to a private folder of the user's",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("home"), kUser, 0755) && MakeFolderOf(c.Path("mine"), kUser) &&
                MakeLinkOf(c.Path("mine"), c.Path("home/.cache"), kUser);
       },
       kUser, "run", "home", "", "T/home/.cache/vokinst 65534 700"},
      {"the user's link in place of .cache to a folder of another user's",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("home"), kUser, 0755) &&
                MakeFolderOf(c.Path("theirs"), kOther, 0777) &&
                MakeLinkOf(c.Path("theirs"), c.Path("home/.cache"), kUser);
       },
       kUser, "run", "home", "", "none: T/theirs belongs to " + other},
      {"the user's link in place of .cache to a private folder in a folder others may write to",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("home"), kUser, 0755) &&
                MakeFolderOf(c.Path("open"), 0, 0777) && MakeFolderOf(c.Path("open/mine"), kUser) &&
                MakeLinkOf(c.Path("open/mine"), c.Path("home/.cache"), kUser);
       },
       kUser, "run", "home", "", "none: T/open may be written by other users"},
      {"another user's link in place of .cache",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("home"), kUser, 0755) && MakeFolderOf(c.Path("mine"), kUser) &&
                MakeLinkOf(c.Path("mine"), c.Path("home/.cache"), kOther);
       },
       kUser, "run", "home", "", "none: T/home/.cache belongs to " + other},
      // The user's own .cache, where the folder could be made: another user who may change it
      // could still move the folder away.
      {"a .cache of the user's a group may write to",
       [](const LockFolderChoice& c) {
         return MakeHomeWithCacheOf(c, kUser, 0775) && GiveToGroup(c.Path("home/.cache"), kOther);
       },
       kUser, "run", "home", "", "none: T/home/.cache may be written by " + other_group},
      {"a .cache of the user's every user may write to",
       [](const LockFolderChoice& c) { return MakeHomeWithCacheOf(c, kUser, 0757); }, kUser, "run",
       "home", "", "none: T/home/.cache may be written by other users"},
      {"a .cache of the user's whose ACL lets another user write",
       [](const LockFolderChoice& c) {
         return MakeHomeWithCacheOf(c, kUser, 0700) && AllowWrite(c.Path("home/.cache"), kOther);
       },
       kUser, "run", "home", "",
       "none: T/home/.cache may be written by " + other + " through its ACL", kNeedsAcls},
      {"a home of the user's a group may write to",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("home"), kUser, 0775) && GiveToGroup(c.Path("home"), kOther);
       },
       kUser, "run", "home", "", "none: T/home may be written by " + other_group},
      {"a home of the user's whose ACL lets another user write",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("home"), kUser, 0755) && AllowWrite(c.Path("home"), kOther);
       },
       kUser, "run", "home", "", "none: T/home may be written by " + other + " through its ACL",
       kNeedsAcls},
      // A home whose name another user may make, replace or move is passed over like a missing
      // one: whatever that user puts there, every run goes on to the same next place.
      {"a home in a folder a group may write to",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("homes"), 0, 0775) && GiveToGroup(c.Path("homes"), kOther) &&
                MakeFolderOf(c.Path("homes/victim"), kUser, 0755);
       },
       kUser, "run", "homes/victim", "", "T/tmp/vokinst-65534 65534 700"},
      {"a home in a folder every user may write to",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("homes"), 0, 0777) &&
                MakeFolderOf(c.Path("homes/victim"), kUser, 0755);
       },
       kUser, "run", "homes/victim", "", "T/tmp/vokinst-65534 65534 700"},
      {"a home in a folder of another user's",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("homes"), kOther, 0755) &&
                MakeFolderOf(c.Path("homes/victim"), kUser, 0755);
       },
       kUser, "run", "homes/victim", "", "T/tmp/vokinst-65534 65534 700"},
      {"another user's link in place of the home, to the user's own folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("homes"), 0, 01777) &&
                MakeFolderOf(c.Path("tmp/vokinst-65534"), kUser) &&
                MakeLinkOf(c.Path("tmp/vokinst-65534"), c.Path("homes/victim"), kOther);
       },
       kUser, "run", "homes/victim", "", "T/tmp/vokinst-65534 65534 700"},
      {"a home missing in a folder others may make it in",
       [](const LockFolderChoice& c) { return MakeFolderOf(c.Path("homes"), 0, 01777); }, kUser,
       "run", "homes/victim", "", "T/tmp/vokinst-65534 65534 700"},
      // Where only the user and root decide what the home's name leads to, it is used.
      {"a home of the user's in a sticky folder others may write to",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("homes"), 0, 01777) &&
                MakeFolderOf(c.Path("homes/victim"), kUser, 0755);
       },
       kUser, "run", "homes/victim", "", "T/homes/victim/.cache/vokinst 65534 700"},
      {"the user's own link in place of the home, in a folder of root's",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("homes"), 0, 0755) && MakeFolderOf(c.Path("real"), kUser) &&
                MakeLinkOf(c.Path("real"), c.Path("homes/victim"), kUser);
       },
       kUser, "run", "homes/victim", "", "T/homes/victim/.cache/vokinst 65534 700"},
      {"a home that does not exist: the shared temp folder's",
       [](const LockFolderChoice&) { return true; }, kUser, "run", "/nonexistent", "",
       "T/tmp/vokinst-65534 65534 700"},
      {"no home in the user database", [](const LockFolderChoice&) { return true; }, kUser, "run",
       "", "", "T/tmp/vokinst-65534 65534 700"},
      {"a home of another user's",
       [](const LockFolderChoice& c) { return MakeFolderOf(c.Path("home"), kOther, 0777); }, kUser,
       "run", "home", "", "T/tmp/vokinst-65534 65534 700"},
      {"a shared temp folder another user made first",
       [](const LockFolderChoice& c) { return MakeFolderOf(c.Path("tmp/vokinst-65534"), kOther); },
       kUser, "run", "/nonexistent", "",
       "none: no runtime folder and no usable home (/nonexistent cannot be had: No such file or "
       "directory), and T/tmp/vokinst-65534 belongs to " +
           other},
      {"a link in place of the shared temp folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("elsewhere"), kUser) &&
                symlink(c.Path("elsewhere").c_str(), c.Path("tmp/vokinst-65534").c_str()) == 0;
       },
       kUser, "run", "", "",
       "none: no runtime folder and no usable home (the user database names no home), and "
       "T/tmp/vokinst-65534 is a symbolic link"},
      {"a shared temp folder of ours others may write to",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("tmp/vokinst-65534"), kUser, 0777);
       },
       kUser, "run", "", "",
       "none: no runtime folder and no usable home (the user database names no home), and "
       "T/tmp/vokinst-65534 may be written by other users"},
      {"a chosen folder of ours, before the runtime folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("run"), kUser) && MakeFolderOf(c.Path("chosen"), kUser);
       },
       kUser, "run", "", "chosen", "T/chosen 65534 700"},
      {"a chosen folder of another user's",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("run"), kUser) && MakeFolderOf(c.Path("chosen"), kOther);
       },
       kUser, "run", "", "chosen", "none: VOKINST_LOCK_DIR T/chosen belongs to " + other},
      // Every folder of the lock lies on a path only the user and root can change.
      {"a chosen folder of ours in a folder others may write to",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("open"), 0, 0777) && MakeFolderOf(c.Path("open/chosen"), kUser);
       },
       kUser, "run", "", "open/chosen",
       "none: VOKINST_LOCK_DIR T/open/chosen lies where another user can change it: T/open may be "
       "written by other users"},
      {"a runtime folder of ours in another user's folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("theirs"), kOther, 0755) &&
                MakeFolderOf(c.Path("theirs/run"), kUser) &&
                MakeFolderOf(c.Path("home"), kUser, 0755);
       },
       kUser, "theirs/run", "home", "", "T/home/.cache/vokinst 65534 700"},
      {"a chosen folder that is no absolute path", [](const LockFolderChoice&) { return true; },
       kUser, "run", "", "./chosen", "none: VOKINST_LOCK_DIR ./chosen is not an absolute path"},
      {"root's runtime folder",
       [](const LockFolderChoice& c) { return MakeFolderOf(c.Path("run"), 0, 0755); }, 0, "run", "",
       "", "T/run 0 755"},
      // For root, a folder of root's in another user's folder can be swapped by that user.
      {"root's runtime folder in another user's folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("theirs"), kUser, 0755) &&
                MakeFolderOf(c.Path("theirs/run"), 0, 0755) && MakeFolderOf(c.Path("home"), 0);
       },
       0, "theirs/run", "home", "", "T/home/.cache/vokinst 0 700"},
      {"root's home in another user's folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("theirs"), kUser, 0755) &&
                MakeFolderOf(c.Path("theirs/home"), 0);
       },
       0, "run", "theirs/home", "", "T/tmp/vokinst-0 0 700"},
      {"root's chosen folder in another user's folder",
       [](const LockFolderChoice& c) {
         return MakeFolderOf(c.Path("theirs"), kUser, 0755) &&
                MakeFolderOf(c.Path("theirs/chosen"), 0);
       },
       0, "run", "", "theirs/chosen",
       "none: VOKINST_LOCK_DIR T/theirs/chosen lies where another user can change it: T/theirs "
       "belongs to " +
           DescribeOwner(kUser)},
      {"root without runtime folder or home", [](const LockFolderChoice&) { return true; }, 0,
       "run", "", "", "T/tmp/vokinst-0 0 700"},
      {"root's shared temp folder made first by another user",
       [](const LockFolderChoice& c) { return MakeFolderOf(c.Path("tmp/vokinst-0"), kOther); }, 0,
       "run", "", "",
       "none: no runtime folder and no usable home (the user database names no home), and "
       "T/tmp/vokinst-0 belongs to " +
           other},
  };
  const bool acls = AclsTakenIn(LockFolderChoice());
  for (const auto& c : cases) {
    if (c.needs_acls && !acls) continue;
    const LockFolderChoice choice;
    ASSERT_TRUE(c.prepare(choice)) << c.name;
    EXPECT_EQ(c.expected, choice.Choose(choice.Facts(c.user, c.runtime, c.home, c.chosen)))
        << c.name;
  }
}

// A user of the user database (not root) whose primary group has no other member: a user's own
// private group. nullopt when the machine has none.
std::optional<std::pair<uid_t, gid_t>> UserWithPrivateGroup() {
  for (const char* name : {"daemon", "bin", "sys"}) {
    const std::optional<common::UserEntry> user = common::LookUpUserEntryByName(name);
    if (user && user->uid != 0 && user->gid != 0 &&
        !common::GroupHasMemberOtherThan(user->gid, user->uid)) {
      return std::make_pair(user->uid, user->gid);
    }
  }
  return std::nullopt;
}

// The user's own private group may write to the home, its .cache and the folder that holds the
// home: none of that lets another user in.
TEST(SingleInstanceLock, AFolderOnlyTheUsersPrivateGroupMayWriteToIsTheUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::optional<std::pair<uid_t, gid_t>> user = UserWithPrivateGroup();
  if (!user) GTEST_SKIP() << "no user with a private group here";
  const auto [uid, gid] = *user;
  const auto make = [uid = uid, gid = gid](const std::string& folder) {
    return mkdir(folder.c_str(), 0775) == 0 && chmod(folder.c_str(), 0775) == 0 &&
           chown(folder.c_str(), uid, gid) == 0;
  };
  const LockFolderChoice choice;
  ASSERT_TRUE(make(choice.Path("homes")) && make(choice.Path("homes/home")) &&
              make(choice.Path("homes/home/.cache")));
  EXPECT_EQ("T/homes/home/.cache/vokinst " + std::to_string(uid) + " 700",
            choice.Choose(choice.Facts(uid, "run", "homes/home")));
}

// Holds the lock of kUser chosen by `facts` in one process and takes it in others, which find it
// in `folder`; `meddle` runs (as root) while the first holds it, before the others choose.
void ExpectEveryRunMeetsOnOneLock(
    const LockFolderFacts& facts, const std::string& folder,
    const std::function<bool()>& meddle = [] { return true; }) {
  int ready[2], release[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(release));
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    close(ready[0]);
    close(release[1]);
    if (!BecomeUser(kUser)) _exit(1);
    auto lock = SingleInstanceLock::TryAcquire(ChooseLockDirectory(facts).path, kName);
    const char taken = lock ? 'y' : 'n';
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    char ignored;
    while (read(release[0], &ignored, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char taken = 0;
  ASSERT_EQ(1, read(ready[0], &taken, 1));
  ASSERT_EQ('y', taken);
  EXPECT_EQ(0, access((folder + "/" + kName + ".lock").c_str(), F_OK)) << folder;
  EXPECT_TRUE(meddle());
  const auto take = [&] {
    return RunAs(kUser, [&] {
      SingleInstanceLock::Refusal refusal;
      auto lock = SingleInstanceLock::TryAcquire(ChooseLockDirectory(facts).path, kName, &refusal);
      return std::string(refusal == SingleInstanceLock::Refusal::kNone   ? "taken"
                         : refusal == SingleInstanceLock::Refusal::kHeld ? "held"
                                                                         : "unavailable");
    });
  };
  EXPECT_EQ("held", take());
  EXPECT_EQ("held", take());
  close(release[1]);
  ASSERT_EQ(first, waitpid(first, nullptr, 0));
  close(ready[0]);
  EXPECT_EQ("taken", take());
}

// Every run of the user meets on one lock: while the first installer holds it, later runs are
// kept out, and a run made to choose again finds the same folder; in the home, and in the next
// place when the home's .cache is root's.
TEST(SingleInstanceLock, EveryRunOfAUserMeetsOnOneLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  for (const uid_t cache_owner : {kUser, uid_t{0}}) {
    SCOPED_TRACE(cache_owner);
    const LockFolderChoice choice;
    ASSERT_TRUE(MakeHomeWithCacheOf(choice, cache_owner, 0755));
    ExpectEveryRunMeetsOnOneLock(
        choice.Facts(kUser, "run", "home"),
        cache_owner == 0 ? choice.Path("tmp/vokinst-65534") : choice.Path("home/.cache/vokinst"));
  }
}

// Another user who may make, replace or move the home's name cannot split the lock: neither by
// moving the home away and putting a link to its .cache in its place, nor by putting a link to
// the user's shared temp folder in place of a missing home.
TEST(SingleInstanceLock, AnotherUserChangingWhereTheHomeIsDoesNotSplitTheLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  {
    SCOPED_TRACE("a home in a folder another user's group may write to");
    const LockFolderChoice choice;
    ASSERT_TRUE(MakeFolderOf(choice.Path("homes"), 0, 0775) &&
                GiveToGroup(choice.Path("homes"), kOther) &&
                MakeFolderOf(choice.Path("homes/victim"), kUser, 0755) &&
                MakeFolderOf(choice.Path("homes/victim/.cache"), kUser));
    ExpectEveryRunMeetsOnOneLock(
        choice.Facts(kUser, "run", "homes/victim"), choice.Path("tmp/vokinst-65534"), [&] {
          return RunAs(kOther, [&] {
                   const std::string victim = choice.Path("homes/victim");
                   const std::string old = choice.Path("homes/old");
                   return std::string(rename(victim.c_str(), old.c_str()) == 0 &&
                                              symlink((old + "/.cache").c_str(), victim.c_str()) ==
                                                  0
                                          ? "moved"
                                          : "stayed");
                 }) == "moved";
        });
  }
  {
    SCOPED_TRACE("a home missing in a sticky folder");
    const LockFolderChoice choice;
    ASSERT_TRUE(MakeFolderOf(choice.Path("homes"), 0, 01777));
    ExpectEveryRunMeetsOnOneLock(
        choice.Facts(kUser, "run", "homes/victim"), choice.Path("tmp/vokinst-65534"), [&] {
          return RunAs(kOther, [&] {
                   return std::string(symlink(choice.Path("tmp/vokinst-65534").c_str(),
                                              choice.Path("homes/victim").c_str()) == 0
                                          ? "linked"
                                          : "not linked");
                 }) == "linked";
        });
  }
}

// The folder a run names is used as given, byte for byte, or refused by name: set but empty or
// relative is never taken as unset (the default folder).
TEST(SingleInstanceLock, AChosenFolderIsUsedAsGivenOrRefusedByName) {
  ov_testing::TempDir dir;
  LockFolderFacts facts;
  facts.uid = geteuid();
  facts.runtime = dir.Child("run");
  facts.shared_temp = dir.Child("tmp");
  const auto choose = [&](const std::string& chosen) {
    facts.chosen = chosen;
    const LockDirectory folder = ChooseLockDirectory(facts);
    return folder.path.empty() ? "none: " + folder.why_none : folder.path;
  };
  EXPECT_EQ("none: VOKINST_LOCK_DIR is set but empty: it names no folder", choose(""));
  EXPECT_EQ("none: VOKINST_LOCK_DIR run\\xff is not an absolute path", choose("run\xFF"));
  EXPECT_EQ("none: VOKINST_LOCK_DIR " + dir.Child("gone\\xe9") +
                " cannot be had: No such file or directory",
            choose(dir.Child("gone\xE9")));
  ASSERT_EQ(0, mkdir(dir.Child("plain").c_str(), 0700));
  if (choose(dir.Child("plain")) != dir.Child("plain"))
    GTEST_SKIP() << "the temp folder lies where another user can change it";
  ASSERT_EQ(0, mkdir(dir.Child("lock\xFF").c_str(), 0700));
  EXPECT_EQ(dir.Child("lock\xFF"), choose(dir.Child("lock\xFF")));
  // Nothing was made for a folder refused: no runtime, home or shared folder instead.
  EXPECT_NE(0, access(dir.Child("tmp").c_str(), F_OK));
}

// The run's own HOME and XDG_* variables move nothing; only the explicit choice is read.
TEST(SingleInstanceLock, TheRunsEnvironmentDoesNotMoveTheFolder) {
  const std::string facts = InChild([] {
    std::string text;
    for (const char* value : {"/elsewhere/a", "/elsewhere/b"}) {
      for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) setenv(name, value, 1);
      unsetenv(kLockDirectoryVariable);
      const LockFolderFacts facts = SystemLockFolderFacts();
      text += std::to_string(facts.uid) + " " + facts.runtime + " " + facts.home + " " +
              facts.shared_temp + " [" + facts.chosen.value_or("unset") + "]\n";
    }
    setenv(kLockDirectoryVariable, "/chosen", 1);
    text += "[" + SystemLockFolderFacts().chosen.value_or("unset") + "]";
    // Set but empty is no folder, and not unset either.
    setenv(kLockDirectoryVariable, "", 1);
    text += "[" + SystemLockFolderFacts().chosen.value_or("unset") + "]";
    return text;
  });
  const uid_t uid = geteuid();
  const struct passwd* entry = getpwuid(uid);
  ASSERT_NE(nullptr, entry);
  const std::string expected = std::to_string(uid) + " " +
                               (uid == 0 ? "/run" : "/run/user/" + std::to_string(uid)) + " " +
                               entry->pw_dir + " /tmp [unset]\n";
  EXPECT_EQ(expected + expected + "[/chosen][]", facts);
}

}  // namespace
}  // namespace platform
