#include "setup/setup.h"

#include <sys/wait.h>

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

TEST(SetupSwitches, TheProgramsOwnOptions) {
  struct Case {
    std::vector<std::u16string> args;
    bool help;
    const char* unknown;
  } cases[] = {
      {{u"vokinst"}, false, ""},
      {{u"vokinst", u"--help"}, true, ""},
      {{u"vokinst", u"/vok-update=true", u"-h"}, true, ""},
      // The switches and other words are no options; anything else with a dash is unknown.
      {{u"vokinst", u"/vok-autosetup=true", u"other"}, false, ""},
      {{u"vokinst", u"--update", u"--dir"}, false, "--update"},
      {{u"-weird-program-name"}, false, ""},
  };
  for (const Case& c : cases) {
    const CommandLineCheck check = CheckCommandLine(c.args);
    EXPECT_EQ(c.help, check.help) << U8(c.args.back());
    EXPECT_EQ(c.unknown, U8(check.unknown_option)) << U8(c.args.back());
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
  TempDir dir;
  int ready[2], release[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(release));
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    close(ready[0]);
    close(release[1]);
    char answer = IsInstallerAlreadyRunning(dir.path()) ? 'r' : 'f';
    // A second ask in the same process does not count itself.
    if (IsInstallerAlreadyRunning(dir.path())) answer = 'x';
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

  EXPECT_EQ(1, RunInChild([&] { return IsInstallerAlreadyRunning(dir.path()) ? 1 : 0; }));
  close(release[1]);
  ASSERT_EQ(first, waitpid(first, nullptr, 0));
  close(ready[0]);
  EXPECT_EQ(0, RunInChild([&] { return IsInstallerAlreadyRunning(dir.path()) ? 1 : 0; }));
  // A lock that cannot be taken at all also counts as "running".
  EXPECT_EQ(1, RunInChild([&] { return IsInstallerAlreadyRunning(dir.Child("missing")) ? 1 : 0; }));
}

TEST(SetupLog, LogFileLivesInTheUserDataFolder) {
  TempDir dir;
  EXPECT_EQ(0, RunInChild([&] {
              setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
              std::string data = dir.path() + "/Orvale/VOK_ROVORIV/";
              bool ok = U8(GetUserDataDir()) == data && fs::is_directory(data) &&
                        U8(GetSetupLogPath()) == data + "vokinst_log.txt";
              return ok ? 0 : 1;
            }));
}

// Runs InitSetupLog in a child whose data folder is `data_home`, after `prepare`, and logs one
// line; returns the log file's content.
std::string InitLogInChild(const std::string& data_home, const std::function<void()>& prepare) {
  int rc = RunInChild([&] {
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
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
  EXPECT_EQ(
      0, RunInChild([&] {
        ScopedInstallScope scope(dir.path(), false);
        StartupState state = PrepareSetupStartup({u"vokinst", u"/vok-autosetup=true"}, dir.path());
        FinishSetup();
        bool ok = !state.installer_running && !state.update_mode && state.auto_setup &&
                  fs::is_directory(std::string(getenv("XDG_DATA_HOME")) + "/Orvale/VOK_ROVORIV");
        return ok ? 0 : 1;
      }));
}

}  // namespace
