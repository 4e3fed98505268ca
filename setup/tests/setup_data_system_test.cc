#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/scoped_fd.h"
#include "platform/processes/processes.h"
#include "platform/registry/registry_store.h"
#include "setup/main/setup_data.h"
#include "setup_base/log/log.h"
#include "setup_test_support.h"
#include "testing/desktop_file_validator.h"
#include "testing/wait.h"

namespace {

namespace fs = std::filesystem;
using ov_testing::TempDir;
using ov_testing::TempDirAccess;
using ov_testing::WaitUntil;
using setup_test::ScopedInstallScope;
using setup_test::Store;
using setup_test::U16;
using setup_test::U8;
using setup_test::WriteText;

// Sends this process's installer log to "<dir>/log.txt".
void LogTo(const std::string& dir) {
  obase::Log_Impl* log = obase::Log_Impl::GetInstance();
  log->SetLogDir(U16(dir + "/").c_str());
  log->SetFilePrefix(u"log");
  log->AddFlags(obase::kLogFixedFileName);
  log->SetLevel(obase::LV_APP);
}

class SetupSystemTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedInstallScope scope_{dir_.path(), true};
};

TEST_F(SetupSystemTest, RegistryRoundTripThroughTheStore) {
  RegistryItem item;
  item.root_name = u"HKEY_LOCAL_MACHINE";
  item.key_path = u"Software\\Orvale\\VOK_ROVORIV\\Deep\\Key";
  item.values = {{u"1.0.0.0", u"version"}, {u"Orvale会议 \"x\"", u""}, {u"", u"empty"}};
  ASSERT_TRUE(WriteRegistryItem(item));
  EXPECT_EQ(u"1.0.0.0", ReadRegistryString(u"HKEY_LOCAL_MACHINE", item.key_path, u"version"));
  EXPECT_EQ(u"Orvale会议 \"x\"", ReadRegistryString(u"HKEY_LOCAL_MACHINE", item.key_path, u""));
  EXPECT_EQ(u"", ReadRegistryString(u"HKEY_LOCAL_MACHINE", item.key_path, u"missing"));
  EXPECT_TRUE(Store().KeyExists(platform::RegistryRoot::kLocalMachine, "Software\\Orvale"));

  // Exact root names only; the classes root is never read.
  EXPECT_EQ(u"", ReadRegistryString(u"hkey_local_machine", item.key_path, u"version"));
  EXPECT_EQ(u"", ReadRegistryString(u"HKEY_LOCAL_MACHINE ", item.key_path, u"version"));
  RegistryItem classes{u"HKEY_CLASSES_ROOT", u"OVROVORIV", {{u"Orvale会议", u""}}, false};
  ASSERT_TRUE(WriteRegistryItem(classes));
  EXPECT_EQ(u"", ReadRegistryString(u"HKEY_CLASSES_ROOT", u"OVROVORIV", u""));
  EXPECT_EQ(u"Orvale会议",
            ReadRegistryString(u"HKEY_LOCAL_MACHINE", u"Software\\Classes\\OVROVORIV", u""));
}

// A Windows buffer of 520 bytes would hold 259 characters; an install folder here may be as long
// as a path goes, and is read back whole.
TEST_F(SetupSystemTest, TextsAreReadWholePastAWindowsBuffer) {
  const std::u16string windows_longest(259, u'x');
  const std::u16string past_it(260, u'y');
  const std::u16string path_longest = u"/" + std::u16string(4094, u'z');
  ASSERT_TRUE(WriteRegistryItem({u"HKEY_CURRENT_USER",
                                 u"Software\\T",
                                 {{windows_longest, u"a"}, {past_it, u"b"}, {path_longest, u"c"}},
                                 false}));
  EXPECT_EQ(windows_longest, ReadRegistryString(u"HKEY_CURRENT_USER", u"Software\\T", u"a"));
  EXPECT_EQ(past_it, ReadRegistryString(u"HKEY_CURRENT_USER", u"Software\\T", u"b"));
  EXPECT_EQ(path_longest, ReadRegistryString(u"HKEY_CURRENT_USER", u"Software\\T", u"c"));
  // A DWORD is no text.
  ASSERT_TRUE(Store().SetValue(platform::RegistryRoot::kCurrentUser, "Software\\T", "n",
                               platform::RegistryValue::Dword(7)));
  EXPECT_EQ(u"", ReadRegistryString(u"HKEY_CURRENT_USER", u"Software\\T", u"n"));
}

TEST_F(SetupSystemTest, WriteRegistryItemRefusals) {
  EXPECT_FALSE(WriteRegistryItem({u"HKEY_LOCAL_MACHINE", u"", {{u"d", u"n"}}, false}));
  EXPECT_FALSE(WriteRegistryItem({u"", u"Software\\A", {{u"d", u"n"}}, false}));
  EXPECT_FALSE(WriteRegistryItem({u"HKLM", u"Software\\A", {{u"d", u"n"}}, false}));
  EXPECT_FALSE(WriteRegistryItem({u"HKEY_LOCAL_MACHINE", u"Software\\A", {}, false}));
  EXPECT_FALSE(Store().KeyExists(platform::RegistryRoot::kLocalMachine, "Software\\A"));
}

// Files renamed into `folder` (the registry's way of replacing a hive) since the watch began.
class RenameCounter {
 public:
  explicit RenameCounter(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~RenameCounter() { close(fd_); }
  std::map<std::string, int> Take() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof(buffer));
      if (got <= 0) return renamed_;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len) ++renamed_[event->name];
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

 private:
  int fd_;
  std::map<std::string, int> renamed_;
};

// The items of an install step go into each settings file with one rewrite, however many keys
// and values they hold; every value is there afterwards.
TEST_F(SetupSystemTest, ItemsAreWrittenWithOneRewriteOfEachHive) {
  const platform::RegistryLocation hives = Store().location();
  fs::create_directories(fs::path(hives.machine_hive).parent_path());
  fs::create_directories(fs::path(hives.user_hive).parent_path());
  const std::vector<RegistryItem> items = {
      {u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\A", {{u"1", u"one"}, {u"2", u"two"}}, false},
      {u"HKEY_CURRENT_USER", u"Software\\Orvale\\B", {{u"3", u""}}, false},
      {u"HKEY_CLASSES_ROOT", u"ovrovoriv\\shell\\open", {{u"4", u"x"}, {u"5", u"y"}}, false},
      {u"HKLM", u"Software\\Orvale\\C", {{u"6", u"bad root"}}, false},
  };
  RenameCounter machine(fs::path(hives.machine_hive).parent_path());
  RenameCounter user(fs::path(hives.user_hive).parent_path());
  EXPECT_EQ(std::vector<bool>({true, true, true, false}), WriteRegistryItems(items));
  EXPECT_EQ((std::map<std::string, int>{{"HKLM.json", 1}}), machine.Take());
  EXPECT_EQ((std::map<std::string, int>{{"HKCU.json", 1}}), user.Take());
  EXPECT_EQ(u"2", ReadRegistryString(u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\A", u"two"));
  EXPECT_EQ(u"3", ReadRegistryString(u"HKEY_CURRENT_USER", u"Software\\Orvale\\B", u""));
  EXPECT_EQ(u"5", ReadRegistryString(u"HKEY_LOCAL_MACHINE",
                                     u"Software\\Classes\\ovrovoriv\\shell\\open", u"y"));
}

// A hive that cannot be read keeps its bytes and takes none of the items; the other hive still
// takes its own.
TEST_F(SetupSystemTest, ADamagedHiveTakesNoneOfTheItemsAndKeepsItsBytes) {
  const platform::RegistryLocation hives = Store().location();
  ASSERT_TRUE(WriteText(hives.machine_hive, "{ damaged"));
  const std::vector<RegistryItem> items = {
      {u"HKEY_LOCAL_MACHINE", u"Software\\Orvale\\A", {{u"1", u"one"}}, false},
      {u"HKEY_CURRENT_USER", u"Software\\Orvale\\B", {{u"2", u"two"}}, false},
      {u"HKEY_CLASSES_ROOT", u"ovrovoriv", {{u"3", u""}}, false},
  };
  EXPECT_EQ(std::vector<bool>({false, true, false}), WriteRegistryItems(items));
  EXPECT_EQ("{ damaged", ov_testing::FileContents(hives.machine_hive));
  EXPECT_EQ(u"2", ReadRegistryString(u"HKEY_CURRENT_USER", u"Software\\Orvale\\B", u"two"));
}

TEST_F(SetupSystemTest, RemoveFlagRemovesValuesOrTheKey) {
  ASSERT_TRUE(WriteRegistryItem(
      {u"HKEY_CURRENT_USER", u"Software\\R", {{u"1", u"a"}, {u"2", u"b"}}, false}));
  EXPECT_TRUE(WriteRegistryItem({u"HKEY_CURRENT_USER", u"Software\\R", {{u"", u"a"}}, true}));
  EXPECT_EQ(u"", ReadRegistryString(u"HKEY_CURRENT_USER", u"Software\\R", u"a"));
  EXPECT_EQ(u"2", ReadRegistryString(u"HKEY_CURRENT_USER", u"Software\\R", u"b"));
  EXPECT_TRUE(WriteRegistryItem({u"HKEY_CURRENT_USER", u"Software\\R", {}, true}));
  EXPECT_FALSE(Store().KeyExists(platform::RegistryRoot::kCurrentUser, "Software\\R"));
}

TEST_F(SetupSystemTest, ShortcutsAreValidDesktopEntries) {
  fs::create_directories(dir_.Child("links"));
  // A program stands for the picture beside it; without one the link has no icon.
  const std::string app = dir_.Child("app");
  ASSERT_TRUE(setup_test::WriteText(app + "/OrvaleRovoriv.png", "png"));
  struct Case {
    std::string target, link, icon, working_dir, shown_icon;
  } cases[] = {
      {app + "/OrvaleRovoriv.exe", "links/Orvale会议.desktop", app + "/OrvaleRovoriv.exe", app,
       app + "/OrvaleRovoriv.png"},
      {"/data/App/VOK_ROVORIV/OrvaleRovoriv.exe", "links/nopicture.desktop",
       "/data/App/VOK_ROVORIV/OrvaleRovoriv.exe", "/data/App/VOK_ROVORIV", ""},
      {"OrvaleRovoriv.exe", "links/bare.desktop", "", "", ""},
      {"D:\\App\\VOK_ROVORIV\\OrvaleRovoriv.exe", "links/win.desktop", "", "D:\\App\\VOK_ROVORIV",
       ""},
      {app + "/OrvaleRovoriv.exe", "links/picture.desktop", app + "/logo.svg", app,
       app + "/logo.svg"},
  };
  const bool can_validate = ov_testing::HasDesktopFileValidator();
  for (const Case& c : cases) {
    std::string link = dir_.Child(c.link);
    ASSERT_TRUE(CreateShortcut({U16(c.target), U16(link), U16(c.icon)})) << c.link;
    std::string text = ov_testing::FileContents(link);
    EXPECT_NE(std::string::npos, text.find("\nName=" + fs::path(link).stem().string() + "\n"));
    if (c.working_dir.empty()) {
      EXPECT_EQ(std::string::npos, text.find("\nPath=")) << text;
    } else {
      std::string escaped;
      for (char ch : c.working_dir)
        escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
      EXPECT_NE(std::string::npos, text.find("\nPath=" + escaped + "\n")) << text;
    }
    if (c.shown_icon.empty()) {
      EXPECT_EQ(std::string::npos, text.find("\nIcon=")) << text;
    } else {
      EXPECT_NE(std::string::npos, text.find("\nIcon=" + c.shown_icon + "\n")) << text;
    }
    if (can_validate) {
      std::string output;
      EXPECT_EQ(0, ov_testing::ValidateDesktopFile(link, &output)) << output;
    }
  }
  EXPECT_FALSE(CreateShortcut({u"/x", U16(dir_.Child("missing/a.desktop")), u""}));
  EXPECT_FALSE(CreateShortcut({u"", U16(dir_.Child("links/b.desktop")), u""}));
  if (!can_validate) GTEST_SKIP() << ov_testing::kNoDesktopFileValidator;
}

// Root installing with no invoking user known: SUDO_UID unset, or naming a uid the user database
// does not know, while HOME is a user's. Whoever can change the desktop's place decides whose
// rights write the link there; root writes only where root alone can.
TEST(SetupRootDesktopLink, WrittenOnlyWithTheRightsOfItsPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const uid_t user = nobody->pw_uid;
  TempDir shared(TempDirAccess::kEveryUser);
  LogTo(shared.path());
  const std::string root_only = shared.Child("rootonly");
  fs::create_directories(root_only);
  enum class Home { kUsers, kUsersDesktopLinkedToRoots, kOpenToAll, kRoots };
  const struct {
    const char* sudo_uid;
    Home home;
    std::optional<uid_t> owner;  // of the written link; none when no link is written
    const char* logged;          // after "shortcut <link> cannot be written"; "<place>" the home
  } cases[] = {
      {"", Home::kUsers, user, ""},
      {"3999999", Home::kUsers, user, ""},
      {"", Home::kUsersDesktopLinkedToRoots, std::nullopt, " with the rights of user "},
      {"3999999", Home::kUsersDesktopLinkedToRoots, std::nullopt, " with the rights of user "},
      {"", Home::kOpenToAll, std::nullopt, ": <place> may be written by other users"},
      {"", Home::kRoots, 0u, ""},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string root = shared.Child("case" + std::to_string(++number));
    SCOPED_TRACE(root);
    fs::create_directories(root);
    ScopedInstallScope scope(root, /*system=*/true, c.sudo_uid);
    const std::string home = root + "/home";
    if (c.home == Home::kOpenToAll) chmod(home.c_str(), 0777);
    if (c.home == Home::kUsers || c.home == Home::kUsersDesktopLinkedToRoots) {
      ASSERT_EQ(0, chown(home.c_str(), user, nobody->pw_gid));
    }
    if (c.home == Home::kUsersDesktopLinkedToRoots) {
      fs::create_directory_symlink(root_only, home + "/Desktop");
      ASSERT_EQ(0, lchown((home + "/Desktop").c_str(), user, nobody->pw_gid));
    }
    const std::string link = U8(ExpandPathMacro(u"$DESKTOP/Orvale会议.desktop", false));
    ASSERT_EQ(home + "/Desktop/Orvale会议.desktop", link);

    EXPECT_EQ(c.owner.has_value(), CreateShortcut({u"/opt/OrvaleRovoriv.exe", U16(link), u""}));
    struct stat st;
    if (c.owner) {
      ASSERT_EQ(0, lstat(link.c_str(), &st));
      EXPECT_EQ(*c.owner, st.st_uid);
      ASSERT_EQ(0, stat((home + "/Desktop").c_str(), &st));
      EXPECT_EQ(*c.owner, st.st_uid) << "the desktop is made with the same rights";
    } else {
      EXPECT_NE(0, lstat(link.c_str(), &st));
      EXPECT_TRUE(fs::is_empty(root_only));
      std::string logged = c.logged;
      if (logged.find("<place>") != std::string::npos)
        logged.replace(logged.find("<place>"), 7, home);
      EXPECT_NE(std::string::npos, ov_testing::FileContents(shared.Child("log.txt"))
                                       .find("shortcut " + link + " cannot be written" + logged))
          << ov_testing::FileContents(shared.Child("log.txt"));
    }
  }
}

// A tree like an older install, with a link that leads outside it.
class DeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.Child("Old/VOK_ROVORIV");
    for (const char* file : {"a.dll", "b.txt", "noext", "sub/c.dll", "sub/deep/d.dll",
                             "assert/x.bundle", "assert/y.bundle", "assert/z.txt"}) {
      ASSERT_TRUE(WriteText(root_ + "/" + file, "x"));
    }
    ASSERT_TRUE(WriteText(dir_.Child("outside/keep.dll"), "keep"));
    ASSERT_TRUE(WriteText(dir_.Child("outside/inner/keep2.dll"), "keep"));
    fs::create_directory_symlink(dir_.Child("outside"), root_ + "/sub/link");
    fs::create_directory_symlink(dir_.Child("outside"), root_ + "/linkdir");
    fs::create_symlink(dir_.Child("outside/keep.dll"), root_ + "/filelink.dll");
  }
  void ExpectOutsideUntouched() {
    EXPECT_EQ("keep", ov_testing::FileContents(dir_.Child("outside/keep.dll")));
    EXPECT_EQ("keep", ov_testing::FileContents(dir_.Child("outside/inner/keep2.dll")));
  }
  bool Exists(const std::string& relative) {
    return fs::symlink_status(root_ + "/" + relative).type() != fs::file_type::not_found;
  }

  TempDir dir_;
  std::string root_;
};

TEST_F(DeleteTest, StarDotStarEmptiesTheFolderButKeepsIt) {
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/sub\\*.*")));
  EXPECT_TRUE(fs::is_directory(root_ + "/sub"));
  EXPECT_TRUE(fs::is_empty(root_ + "/sub"));
  ExpectOutsideUntouched();
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/sub\\")));
  EXPECT_FALSE(Exists("sub"));
}

TEST_F(DeleteTest, TrailingSeparatorRemovesOnlyAnEmptyFolderAndNeverALink) {
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/sub/")));
  EXPECT_TRUE(Exists("sub/c.dll"));
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/linkdir/")));
  EXPECT_TRUE(Exists("linkdir"));
  ExpectOutsideUntouched();
}

TEST_F(DeleteTest, StarDeletesOnlyTheFilesDirectlyInside) {
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/*")));
  EXPECT_FALSE(Exists("a.dll"));
  EXPECT_FALSE(Exists("noext"));
  EXPECT_FALSE(Exists("filelink.dll"));  // the link itself goes
  EXPECT_TRUE(Exists("sub/c.dll"));
  EXPECT_TRUE(Exists("linkdir"));
  ExpectOutsideUntouched();
}

TEST_F(DeleteTest, PatternsMatchByWildcard) {
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/assert\\*.bundle")));
  EXPECT_FALSE(Exists("assert/x.bundle"));
  EXPECT_FALSE(Exists("assert/y.bundle"));
  EXPECT_TRUE(Exists("assert/z.txt"));
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/?.dll")));
  EXPECT_FALSE(Exists("a.dll"));
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/b.txt")));
  EXPECT_FALSE(Exists("b.txt"));
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/nothing*.xyz")));
}

TEST_F(DeleteTest, LinkedFoldersAreNeverDescended) {
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/*.*")));
  EXPECT_TRUE(fs::is_directory(root_));
  EXPECT_TRUE(fs::is_empty(root_));
  ExpectOutsideUntouched();
  // A pattern whose folder is itself a link is not followed either.
  fs::create_directory_symlink(dir_.Child("outside"), root_ + "/again");
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/again/*.*")));
  ExpectOutsideUntouched();
}

TEST_F(DeleteTest, RelativePatternsDoNothing) {
  std::string cwd = fs::current_path();
  fs::current_path(root_);
  EXPECT_TRUE(DeleteDirectoryRecursively(u"a.dll"));
  EXPECT_TRUE(DeleteDirectoryRecursively(u"*.*"));
  fs::current_path(cwd);
  EXPECT_TRUE(Exists("a.dll"));
}

// The same patterns relative to a held folder, applied in order: nothing outside it goes, by
// ".." or through a link on the way.
TEST_F(DeleteTest, PatternsBelowAHeldFolderStayInIt) {
  struct Step {
    const char* pattern;
    std::vector<const char*> gone;
    std::vector<const char*> kept;
  };
  const std::vector<Step> steps = {
      {"..\\VOK_ROVORIV\\a.dll", {}, {"a.dll"}},
      {"sub\\..\\a.dll", {}, {"a.dll"}},
      {"/a.dll", {}, {"a.dll"}},
      {"linkdir\\*.*", {}, {"linkdir"}},
      {"sub\\", {}, {"sub/c.dll"}},
      {"assert\\*.bundle", {"assert/x.bundle", "assert/y.bundle"}, {"assert/z.txt"}},
      {"sub\\*.*", {"sub/c.dll", "sub/deep", "sub/link"}, {"sub"}},
      {"sub\\", {"sub"}, {}},
      {"linkdir\\", {}, {"linkdir"}},
      {"*", {"a.dll", "noext", "filelink.dll"}, {"linkdir", "assert/z.txt"}},
  };
  const common::ScopedFd held(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held.is_valid());
  for (const Step& step : steps) {
    EXPECT_TRUE(DeleteDirectoryRecursivelyAt(held.get(), U16(step.pattern)));
    for (const char* name : step.gone) EXPECT_FALSE(Exists(name)) << step.pattern << ": " << name;
    for (const char* name : step.kept) EXPECT_TRUE(Exists(name)) << step.pattern << ": " << name;
    ExpectOutsideUntouched();
  }
}

// As root, no folder another user may make names in (a sticky one, say) is listed, by a pattern
// of its own or while a folder above it is emptied: the names there are theirs.
TEST_F(DeleteTest, AsRootAFolderOthersMayMakeNamesInIsNotListed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a name to another user";
  const struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  for (const char* folder : {"sub", "assert"})
    ASSERT_EQ(0, chmod((root_ + "/" + folder).c_str(), 01777)) << folder;
  ASSERT_TRUE(WriteText(root_ + "/sub/theirs.dll", "x"));
  ASSERT_EQ(0, chown((root_ + "/sub/theirs.dll").c_str(), nobody->pw_uid, nobody->pw_gid));
  const common::ScopedFd held(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held.is_valid());
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/sub\\*.*")));
  EXPECT_TRUE(DeleteDirectoryRecursivelyAt(held.get(), u"assert\\*.bundle"));
  EXPECT_TRUE(DeleteDirectoryRecursively(U16(root_ + "/*.*")));
  for (const char* name : {"sub/theirs.dll", "sub/c.dll", "sub/link", "assert/x.bundle"})
    EXPECT_TRUE(Exists(name)) << name;
  // Root's alone go.
  for (const char* name : {"a.dll", "noext", "linkdir"}) EXPECT_FALSE(Exists(name)) << name;
  ExpectOutsideUntouched();
}

// Runs a copy of sleep under `path` (copied there unless `copy` is false) as `user` (ourselves
// when none); returns its pid once it runs that program (its end of a close-on-exec pipe closed
// by the exec), so that what looks for it next finds it; -1 when it could not be started.
pid_t RunFakeApp(const std::string& path, std::optional<uid_t> user = std::nullopt,
                 bool copy = true) {
  if (copy) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
  }
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0))
      _exit(126);
    execl(path.c_str(), "fake", "600", static_cast<char*>(nullptr));
    if (write(started[1], "x", 1) != 1) _exit(126);
    _exit(127);
  }
  close(started[1]);
  char failed = 0;
  ssize_t got;
  while ((got = read(started[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  close(started[0]);
  if (pid > 0 && got != 0) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

bool Contains(const std::vector<uint32_t>& ids, pid_t pid) {
  return std::find(ids.begin(), ids.end(), static_cast<uint32_t>(pid)) != ids.end();
}

// Makes `path` and the folders on its way below `top` root's, readable and runnable by all.
void OpenToAllBelow(const std::string& top, const std::string& path) {
  for (fs::path p = path; p.string().size() > top.size(); p = p.parent_path())
    chmod(p.c_str(), 0755);
}

// Finding and killing reach every matching process on the machine, so one test does all of it.
// Every copy found by its path is ended, but as root only the installed copy, whoever runs it:
// root's signal would reach another user's own copy too.
TEST(SetupAppProcesses, FindsKillsAndStartsTheApplicationByItsInstallPath) {
  struct passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && !nobody) GTEST_SKIP() << "no user nobody to start the application as";
  TempDir shared(TempDirAccess::kEveryUser);
  if (!shared.AllowsPrograms()) GTEST_SKIP() << "/tmp does not allow programs to run";
  ScopedInstallScope scope(shared.path(), true,
                           geteuid() == 0 ? std::to_string(nobody->pw_uid) : "");
  const bool root = geteuid() == 0;
  std::string install = shared.Child("Apps/Orvale/VOK_ROVORIV/");
  fs::create_directories(install);
  for (const char* name : {"OrvaleRovoriv.exe", "OrvaleRovorivClient.exe"})
    fs::copy_file("/bin/sleep", install + name);
  OpenToAllBelow(shared.path(), install + "OrvaleRovorivClient.exe");
  OpenToAllBelow(shared.path(), install + "OrvaleRovoriv.exe");
  SetInstallDir(U16(install));
  struct Case {
    const char* what;
    pid_t pid;
    bool killed;
  };
  std::vector<Case> cases = {
      {"a copy at another install path",
       RunFakeApp(shared.Child("X/ORVALE/vok_rovoriv/OrvaleRovoriv.exe")), !root},
      {"a client copy at another install path",
       RunFakeApp(shared.Child("Y/Orvale/VOK_ROVORIV/OrvaleRovorivClient.exe")), !root},
      {"a copy outside any install path", RunFakeApp(shared.Child("Other/OrvaleRovoriv.exe")),
       false},
      {"a copy of another letter case",
       RunFakeApp(shared.Child("Z/Orvale/VOK_ROVORIV/orvalerovoriv.exe")), false},
      {"the installed copy", RunFakeApp(install + "OrvaleRovoriv.exe", std::nullopt, false), true},
  };
  if (root) {
    // Another user's own copy at an install path of theirs, and the installed copy they run.
    const std::string theirs = shared.Child("Theirs/Orvale/VOK_ROVORIV/OrvaleRovoriv.exe");
    fs::create_directories(fs::path(theirs).parent_path());
    fs::copy_file("/bin/sleep", theirs);
    for (fs::path p = theirs; p.string().size() > shared.path().size(); p = p.parent_path())
      ASSERT_EQ(0, chown(p.c_str(), nobody->pw_uid, nobody->pw_gid));
    cases.push_back({"another user's own copy", RunFakeApp(theirs, nobody->pw_uid, false), false});
    cases.push_back({"the installed client another user runs",
                     RunFakeApp(install + "OrvaleRovorivClient.exe", nobody->pw_uid, false), true});
    // A program at the install path that another user can change is theirs, not the install's.
    const std::string host = install + kAppHostExeName;
    fs::copy_file("/bin/sleep", host);
    ASSERT_EQ(0, chown(host.c_str(), nobody->pw_uid, nobody->pw_gid));
    ASSERT_EQ(0, chmod(host.c_str(), 0755));
    cases.push_back({"another user's program at the install path",
                     RunFakeApp(host, nobody->pw_uid, false), false});
  }
  for (const Case& c : cases) ASSERT_GT(c.pid, 0) << c.what;

  std::vector<uint32_t> ids;
  ASSERT_TRUE(WaitUntil([&] {
    ids.clear();
    return FindProcessesByName(kAppExeName, &ids) && Contains(ids, cases[0].pid) &&
           Contains(ids, cases[4].pid);
  }));
  EXPECT_FALSE(Contains(ids, cases[2].pid));
  EXPECT_FALSE(Contains(ids, cases[3].pid));
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<uint32_t> found;
    return FindProcessesByName(kAppClientExeName, &found) && Contains(found, cases[1].pid);
  }));
  EXPECT_TRUE(IsAppRunning());

  KillAppProcesses();
  for (const Case& c : cases) {
    if (!c.killed) continue;
    int status = 0;
    ASSERT_EQ(c.pid, waitpid(c.pid, &status, 0)) << c.what;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.what;
  }
  // What is left is no installed copy: root, which would end none of it, does not ask about it.
  // (A user's own copies elsewhere, here or of another run, count for that user.)
  if (root) {
    EXPECT_FALSE(IsAppRunning()) << "copies root would not end count as running";
  }
  for (const Case& c : cases) {
    if (c.killed) continue;
    EXPECT_EQ(0, waitpid(c.pid, nullptr, WNOHANG)) << c.what << " was ended";
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
  }

  // Start the installed application (as the desktop user when root), find it by its install
  // path, and kill it again. What is found is every user's copy at such a path on the machine:
  // the one started is the one that runs the installed file.
  start_run(u"600");
  struct stat installed;
  ASSERT_EQ(0, stat((install + kAppExeName).c_str(), &installed));
  std::vector<uint32_t> started;
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<uint32_t> found;
    FindProcessesByName(kAppExeName, &found);
    started.clear();
    for (uint32_t id : found) {
      if (platform::ProcessRuns(static_cast<pid_t>(id), {{installed.st_dev, installed.st_ino}}))
        started.push_back(id);
    }
    return !started.empty();
  }));
  if (geteuid() == 0) {
    struct stat st;
    ASSERT_EQ(0, stat(("/proc/" + std::to_string(started[0])).c_str(), &st));
    EXPECT_EQ(nobody->pw_uid, st.st_uid);
  }
  KillAppProcesses();
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<uint32_t> left;
    FindProcessesByName(kAppExeName, &left);
    for (uint32_t id : started) {
      if (Contains(left, static_cast<pid_t>(id))) return false;
    }
    return true;
  }));
}

TEST(SetupStartRun, RootStartsTheAppAsTheDesktopUserWithItsArguments) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  TempDir shared(TempDirAccess::kEveryUser);
  if (!shared.AllowsPrograms()) GTEST_SKIP() << "/tmp does not allow programs to run";
  ScopedInstallScope scope(shared.path(), true, std::to_string(nobody->pw_uid));
  fs::create_directories(shared.Child("out"));
  fs::permissions(shared.Child("out"), fs::perms::all);
  std::string out = shared.Child("out/run.txt");
  std::string install = shared.Child("Apps/Orvale/VOK_ROVORIV/");
  fs::create_directories(install);
  for (std::string p = install; p.size() > shared.path().size(); p = fs::path(p).parent_path()) {
    chmod(p.c_str(), 0755);
    if (p.back() == '/') p.pop_back();
  }
  ASSERT_TRUE(WriteText(install + "OrvaleRovoriv.exe",
                        "#!/bin/sh\n{ id -u; printf '%s|' \"$0\" \"$@\"; } > '" + out +
                            ".part' && mv '" + out + ".part' '" + out + "'\n"));
  chmod((install + "OrvaleRovoriv.exe").c_str(), 0755);
  SetInstallDir(U16(install));
  LogTo(shared.path());

  EXPECT_EQ("", start_run(u"/afterupdate=1"));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(out); }));
  EXPECT_EQ(std::to_string(nobody->pw_uid) + "\n" + install + "OrvaleRovoriv.exe|/afterupdate=1|",
            ov_testing::FileContents(out));
  EXPECT_NE(std::string::npos, ov_testing::FileContents(shared.Child("log.txt"))
                                   .find("LV_APP] start_run CreateLowIntegrityProcess " + install +
                                         "OrvaleRovoriv.exe, /afterupdate=1\r\n"));
}

TEST(SetupStartRun, RootWithoutADesktopUserStartsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  ScopedInstallScope scope(dir.path(), true);
  std::string install = dir.Child("VOK_ROVORIV/");
  ASSERT_TRUE(WriteText(install + "OrvaleRovoriv.exe",
                        "#!/bin/sh\ntouch '" + dir.Child("started") + "'\n"));
  chmod((install + "OrvaleRovoriv.exe").c_str(), 0755);
  SetInstallDir(U16(install));
  LogTo(dir.path());
  EXPECT_EQ("no desktop user to start it as", start_run(u""));
  EXPECT_NE(std::string::npos,
            ov_testing::FileContents(dir.Child("log.txt")).find("LV_ERR] start_run " + install));
  // The refusal is decided before anything is started, so there is nothing to wait for.
  EXPECT_FALSE(fs::exists(dir.Child("started")));
}

}  // namespace
