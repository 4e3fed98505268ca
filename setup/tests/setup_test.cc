#include "setup/setup.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <optional>

#include "common/user_entry.h"
#include "platform/fsutil/path_control.h"
#include "platform/registry/registry_store.h"
#include "setup/main/setup_log.h"
#include "setup_test_support.h"

namespace {

namespace fs = std::filesystem;
using ov_testing::TempDir;
using setup_test::ScopedInstallScope;
using setup_test::U8;

TEST(SetupSwitches, ParseTable) {
  struct Case {
    std::vector<std::u16string> args;
    bool update, autosetup;
  } cases[] = {
      {{u"vokinst"}, false, false},
      {{u"vokinst", u"/vok-update=true"}, true, false},
      {{u"vokinst", u"/VOK-UPDATE=TRUE"}, true, false},
      {{u"vokinst", u"vok-update=true"}, false, false},
      {{u"vokinst", u"/vok-update=true1"}, false, false},
      {{u"vokinst", u"/vok-update=tru"}, false, false},
      {{u"vokinst", u"//vok-update=true"}, false, false},
      {{u"vokinst", u"/vok-autosetup=true"}, false, true},
      {{u"vokinst", u"/vok-autosetup=true", u"/Vok-Update=True"}, true, true},
      {{u"vokinst", u"/vok-update=true", u"/vok-autosetup=True", u"other"}, true, true},
      {{u"/vok-update=true"}, true, false},  // the program's own slot counts as well
  };
  for (const Case& c : cases) {
    StartupSwitches switches = ParseStartupSwitches(c.args);
    EXPECT_EQ(c.update, switches.update_mode) << U8(c.args.back());
    EXPECT_EQ(c.autosetup, switches.auto_setup) << U8(c.args.back());
  }
}

// Anything but --help, -h and the two switches is refused by name, as given: an unknown option or
// switch, a switch with another value, a plain word, an empty argument, bytes that are not UTF-8.
TEST(SetupSwitches, TheCommandLineTakesTheSwitchesAlone) {
  struct Case {
    std::vector<std::string> args;
    bool help;
    std::optional<std::string> unknown;
  } cases[] = {
      {{"vokinst"}, false, std::nullopt},
      {{"vokinst", "--help"}, true, std::nullopt},
      {{"vokinst", "/vok-update=true", "-h"}, true, std::nullopt},
      {{"vokinst", "/VOK-UPDATE=TRUE", "/vok-autosetup=True"}, false, std::nullopt},
      {{"-weird-program-name"}, false, std::nullopt},
      {{"vokinst", "/vok-autosetup=true", "other"}, false, "other"},
      {{"vokinst", "--update", "--dir"}, false, "--update"},
      {{"vokinst", "/bogus"}, false, "/bogus"},
      {{"vokinst", "/vok-update=maybe"}, false, "/vok-update=maybe"},
      {{"vokinst", "/vok-update=true", ""}, false, ""},
      {{"vokinst", "/vok-update=true\xFF"}, false, "/vok-update=true\xFF"},
      {{"vokinst", "/vok-autosetup=true", "/vok-update=tr\xC3"}, false, "/vok-update=tr\xC3"},
  };
  for (const Case& c : cases) {
    const CommandLineCheck check = CheckCommandLine(c.args);
    EXPECT_EQ(c.help, check.help) << testing::PrintToString(c.args);
    EXPECT_EQ(c.unknown, check.unknown) << testing::PrintToString(c.args);
  }
}

// The variables only the window reads are used as given or refused by name before it starts.
TEST(SetupSwitches, TheWindowsVariablesAreUsedAsGivenOrRefused) {
  const struct {
    const char* name;
    const char* value;
    std::string problem;
  } cases[] = {
      {"VOKINST_CHOOSER", "zenity", ""},
      {"VOKINST_CHOOSER", "/opt/pick\xFF", ""},
      {"VOKINST_CHOOSER", "",
       "VOKINST_CHOOSER is set but empty: it takes the folder chooser program, an absolute path "
       "or a name, or is left unset (zenity)"},
      {"VOKINST_CHOOSER", "bin/pick",
       "VOKINST_CHOOSER is \"bin/pick\": a relative path; it takes an absolute path or a program "
       "name"},
      {"VOKINST_HOLD_FINISHED", "1", ""},
      {"VOKINST_HOLD_FINISHED", "0", ""},
      {"VOKINST_HOLD_FINISHED", "",
       "VOKINST_HOLD_FINISHED is \"\": it takes 1 (hold the finished page until closed) or 0, or "
       "is left unset"},
      {"VOKINST_HOLD_FINISHED", "yes\xFF",
       "VOKINST_HOLD_FINISHED is \"yes\\xff\": it takes 1 (hold the finished page until closed) "
       "or 0, or is left unset"},
  };
  unsetenv("VOKINST_CHOOSER");
  unsetenv("VOKINST_HOLD_FINISHED");
  EXPECT_EQ("", WindowVariablesProblem());
  for (const auto& c : cases) {
    setenv(c.name, c.value, 1);
    EXPECT_EQ(c.problem, WindowVariablesProblem()) << c.name << "=" << c.value;
    unsetenv(c.name);
  }
}

TEST(SetupAppCheck, OutsideUpdateModeItAsksOnce) {
  int checks = 0, sleeps = 0;
  EXPECT_TRUE(CheckAppRunning(
      false, [&] { return ++checks, true; }, [&](std::chrono::milliseconds) { ++sleeps; }));
  EXPECT_EQ(1, checks);
  EXPECT_EQ(0, sleeps);
}

TEST(SetupAppCheck, UpdateModeWaitsAtMost21ChecksAndTwoSeconds) {
  int checks = 0;
  std::chrono::milliseconds slept{0};
  EXPECT_TRUE(CheckAppRunning(
      true, [&] { return ++checks, true; }, [&](std::chrono::milliseconds d) { slept += d; }));
  EXPECT_EQ(21, checks);
  EXPECT_EQ(std::chrono::milliseconds(2000), slept);

  checks = 0;
  slept = std::chrono::milliseconds(0);
  EXPECT_FALSE(CheckAppRunning(
      true, [&] { return ++checks < 5; }, [&](std::chrono::milliseconds d) { slept += d; }));
  EXPECT_EQ(5, checks);
  EXPECT_EQ(std::chrono::milliseconds(400), slept);

  checks = 0;
  EXPECT_FALSE(CheckAppRunning(
      true, [&] { return ++checks, false; }, [&](std::chrono::milliseconds) { FAIL(); }));
  EXPECT_EQ(1, checks);
}

// The lock is process-wide, so each case runs in a child process.
int RunInChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SetupSingleInstance, ASecondInstallerIsRefusedWhileTheFirstRuns) {
  using Refusal = platform::SingleInstanceLock::Refusal;
  TempDir dir;
  int ready[2], release[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(release));
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    close(ready[0]);
    close(release[1]);
    char answer = TakeInstallerLock(dir.path()) == Refusal::kNone ? 'f' : 'r';
    // A second ask in the same process does not count itself.
    if (TakeInstallerLock(dir.path()) != Refusal::kNone) answer = 'x';
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    char ignored;
    while (read(release[0], &ignored, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char answer = 0;
  ASSERT_EQ(1, read(ready[0], &answer, 1));
  EXPECT_EQ('f', answer);

  const auto take = [&](const std::string& folder) {
    return RunInChild([&] { return static_cast<int>(TakeInstallerLock(folder)); });
  };
  EXPECT_EQ(static_cast<int>(Refusal::kHeld), take(dir.path()));
  close(release[1]);
  ASSERT_EQ(first, waitpid(first, nullptr, 0));
  close(ready[0]);
  EXPECT_EQ(static_cast<int>(Refusal::kNone), take(dir.path()));
  // A lock that cannot be taken at all is no other installer.
  EXPECT_EQ(static_cast<int>(Refusal::kUnavailable), take(dir.Child("missing")));
  EXPECT_EQ(static_cast<int>(Refusal::kUnavailable), take(""));
}

// Without a lock no second installer could be kept out: the start-up says why, apart from
// another installer running.
TEST(SetupSingleInstance, ALockThatCannotBeHadIsToldApart) {
  TempDir dir;
  const struct {
    platform::LockDirectory folder;
    std::string said;
  } cases[] = {
      {{"", "no runtime folder of ours"}, "no runtime folder of ours"},
      {{dir.Child("missing"), ""},
       dir.Child("missing") + "/RunOnlyOneVokinstInstance.lock cannot be made: No such file or "
                              "directory"},
  };
  for (const auto& c : cases) {
    int said[2];
    ASSERT_EQ(0, pipe(said));
    const int status = RunInChild([&] {
      ScopedInstallScope scope(dir.path(), false);
      std::string no_lock = "not said";
      const StartupState state = PrepareSetupStartup({u"vokinst"}, c.folder, &no_lock);
      FinishSetup();
      const bool written =
          write(said[1], no_lock.data(), no_lock.size()) == static_cast<ssize_t>(no_lock.size());
      // A run refused for its lock writes nothing: no log, no data folder.
      const bool nothing_written = !fs::exists(dir.path() + "/home/.local/share/Orvale");
      return written && nothing_written && !state.installer_running ? 0 : 1;
    });
    close(said[1]);
    EXPECT_EQ(0, status) << c.said;
    char text[512];
    const ssize_t got = read(said[0], text, sizeof(text));
    close(said[0]);
    EXPECT_EQ(c.said, std::string(text, got > 0 ? static_cast<size_t>(got) : 0));
  }
}

TEST(SetupLog, LogFileLivesInTheUserDataFolder) {
  TempDir dir;
  EXPECT_EQ(0, RunInChild([&] {
              setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
              platform::SetKnownFoldersForTesting(std::nullopt);  // read from this environment
              std::string data = dir.path() + "/Orvale/VOK_ROVORIV/";
              bool ok = U8(GetUserDataDir()) == data && fs::is_directory(data) &&
                        U8(GetSetupLogPath()) == data + "vokinst_log.txt";
              return ok ? 0 : 1;
            }));
}

// The data folder ChooseUserDataDir(make) picks in a child with `data_home` as XDG_DATA_HOME
// (and no HOME, so the user database's home; no XDG_DATA_HOME when it is empty) and the rights of
// `uid`: "<path>|<passed over>".
std::string ChosenDataFolder(const std::string& data_home, uid_t uid, bool make) {
  int said[2];
  if (pipe(said) != 0) return "no pipe";
  const int status = RunInChild([&] {
    close(said[0]);
    unsetenv("HOME");
    if (data_home.empty()) {
      unsetenv("XDG_DATA_HOME");
    } else {
      setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    }
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) return 1;
    platform::SetKnownFoldersForTesting(std::nullopt);  // read from this environment
    const UserDataFolder data = ChooseUserDataDir(make);
    const std::string text = U8(data.path) + "|" + data.passed_over;
    return write(said[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
  });
  close(said[1]);
  std::string text;
  char buffer[1024];
  ssize_t got;
  while ((got = read(said[0], buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  close(said[0]);
  return status == 0 ? text : "failed";
}

// Root writes, trims and removes in the installer's data folder, so it takes none that another
// user can change (sudo may keep the desktop user's HOME). What root then makes is seen in the
// other users test, where root has a home of the test's own.
TEST(SetupDataFolder, RootTakesNoneAnotherUserCanChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
  constexpr uid_t kNobody = 65534;
  TempDir dir(ov_testing::TempDirAccess::kEveryUser);
  if (!platform::OnlyRootCanChange(dir.path())) GTEST_SKIP() << "the temp folder is not root's";
  fs::create_directories(dir.Child("users"));
  ASSERT_EQ(0, chown(dir.Child("users").c_str(), kNobody, kNobody));
  fs::create_directories(dir.Child("open"));
  ASSERT_EQ(0, chmod(dir.Child("open").c_str(), 0777));
  // Root's own, but every user may make names in it, such as the log's before root does.
  const std::string sticky = dir.Child("sticky/Orvale/VOK_ROVORIV");
  fs::create_directories(sticky);
  ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
  const std::optional<common::UserEntry> root = common::LookUpUserEntry(0);
  ASSERT_TRUE(root);
  // Root's own is only named here, never made: the tests stay out of the real home.
  const std::string roots = root->home + "/.local/share/Orvale/VOK_ROVORIV/";
  const std::string data = "/Orvale/VOK_ROVORIV/";
  const struct {
    std::string data_home;
    uid_t uid;
    bool make;
    std::string chosen;
    std::string made;  // a folder that must be there afterwards
  } cases[] = {
      {dir.Child("root"), 0, true, dir.Child("root") + data + "|", dir.Child("root") + data},
      {dir.Child("users/share"), 0, false,
       roots + "|" + dir.Child("users") + " belongs to " + platform::DescribeOwner(kNobody), ""},
      {dir.Child("open"), 0, false,
       roots + "|" + dir.Child("open") + " may be written by other users", ""},
      // Neither variable set: the home the user database names, as every folder of the installer.
      {"", 0, false, roots + "|", ""},
      {dir.Child("sticky"), 0, false,
       roots + "|" + sticky +
           " may be written by other users, who may make names in it though it "
           "is sticky",
       ""},
      // The user's own folder is the user's to change.
      {dir.Child("users/share"), kNobody, true, dir.Child("users/share") + data + "|",
       dir.Child("users/share") + data},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.chosen, ChosenDataFolder(c.data_home, c.uid, c.make))
        << c.data_home << " as " << c.uid;
    if (!c.made.empty()) {
      struct stat st;
      ASSERT_EQ(0, stat(c.made.c_str(), &st)) << c.made;
      EXPECT_EQ(c.uid, st.st_uid) << c.made;
    }
  }
}

// Runs InitSetupLog in a child whose data folder is `data_home`, after `prepare`, and logs one
// line; returns the log file's content.
std::string InitLogInChild(const std::string& data_home, const std::function<void()>& prepare) {
  int rc = RunInChild([&] {
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    platform::SetKnownFoldersForTesting(std::nullopt);  // read again from this environment
    prepare();
    InitSetupLog();
    SETUP_LOG_APP("line %d", 7);
    SETUP_LOG(obase::LV_PRO, "too detailed");
    return 0;
  });
  EXPECT_EQ(0, rc);
  return ov_testing::FileContents(data_home + "/Orvale/VOK_ROVORIV/vokinst_log.txt");
}

TEST(SetupLog, InitSetupLogWritesAppLevelLinesToTheFixedFile) {
  TempDir dir;
  std::string text = InitLogInChild(dir.path(), [] {});
  // The trim step creates the missing file empty, so no byte-order mark precedes the first line.
  EXPECT_EQ(0u, text.find("["));
  EXPECT_NE(std::string::npos, text.find(" setup_test.cc:"));
  EXPECT_NE(std::string::npos, text.find(" LV_APP] line 7\r\n"));
  EXPECT_EQ(std::string::npos, text.find("too detailed"));
}

TEST(SetupLog, ALogOfTwoMebibytesIsCutToItsLastMebibyte) {
  for (size_t size : {size_t{2097152}, size_t{2097151}}) {
    TempDir dir;
    std::string path = dir.path() + "/Orvale/VOK_ROVORIV/vokinst_log.txt";
    std::string original(size, 'a');
    original[size - 1048576] = 'b';  // first byte of the kept tail
    std::string text = InitLogInChild(dir.path(), [&] { setup_test::WriteText(path, original); });
    if (size == 2097152) {
      EXPECT_EQ(0u, text.find("b"));
      EXPECT_EQ(std::string::npos, text.find("\xEF\xBB\xBF"));
      EXPECT_NE(std::string::npos, text.find(" LV_APP] line 7\r\n"));
      EXPECT_EQ(1048576u, text.find("["));
    } else {
      EXPECT_EQ(0u, text.find(original));
    }
  }
}

TEST(SetupCompatibility, ValueIsSetOnlyUnderAnExistingKeyAndRemovedAtTheEnd) {
  TempDir dir;
  ScopedInstallScope scope(dir.path(), false);
  platform::RegistryStore store(
      platform::DefaultRegistryLocation(*platform::CurrentKnownFolders()));
  const std::string key = U8(kCompatibilityKey);
  const std::string own = U8(GetOwnExecutablePath());
  ASSERT_FALSE(own.empty());

  MarkCompatibilityValue();
  EXPECT_FALSE(store.KeyExists(platform::RegistryRoot::kCurrentUser, key));

  ASSERT_TRUE(store.CreateKey(platform::RegistryRoot::kCurrentUser, key));
  MarkCompatibilityValue();
  EXPECT_EQ(platform::RegistryValue::Dword(1),
            store.QueryValue(platform::RegistryRoot::kCurrentUser, key, own));
  RemoveCompatibilityValue();
  EXPECT_FALSE(store.QueryValue(platform::RegistryRoot::kCurrentUser, key, own));
}

TEST(SetupStartup, PrepareAndFinishInAChild) {
  TempDir dir;
  EXPECT_EQ(0, RunInChild([&] {
              ScopedInstallScope scope(dir.path(), false);
              std::string no_lock = "not said";
              StartupState state = PrepareSetupStartup({u"vokinst", u"/vok-autosetup=true"},
                                                       {dir.path(), ""}, &no_lock);
              // Nothing but the lock is written before BeginSetup: the log comes with it.
              const std::string data = dir.path() + "/home/.local/share/Orvale/VOK_ROVORIV";
              const bool none_before = !fs::exists(data);
              BeginSetup();
              FinishSetup();
              bool ok = !state.installer_running && no_lock.empty() && !state.update_mode &&
                        state.auto_setup && none_before && fs::is_directory(data) &&
                        fs::exists(data + "/vokinst_log.txt");
              return ok ? 0 : 1;
            }));
}

}  // namespace
