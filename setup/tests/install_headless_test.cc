// The headless installer as a program: it installs the product it carries into the folder the
// window would take, and that install's own uninstaller removes it; a payload given to it, an
// install killed half-way that a second run completes, folders it refuses by their reason, and
// how an install that met a file, or links and registry entries, it could not write ends.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "install_test_support.h"
#include "testing/program_lookup.h"
#include "testing/small_tmpfs.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace {

namespace fs = std::filesystem;
using ov_testing::FileContents;
using ov_testing::TempDir;

constexpr uid_t kNobody = 65534;

class HeadlessProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("VOKINST_HEADLESS");
    if (!program || access(program, X_OK) != 0) GTEST_SKIP() << "vokinst-headless is not built";
    program_ = program;
    const char* payload = std::getenv("SETUP_TEST_PAYLOAD");
    test_payload_ = payload ? payload : "";
    for (const char* folder : {"home/.local/share", "home/.config", "run"}) {
      fs::create_directories(dir_.Child(folder));
    }
  }

  // The folder the installs go into by default: named as the window names every install folder.
  std::string Inst() const { return dir_.Child("inst/VOK_ROVORIV") + "/"; }
  std::string Log() const {
    return FileContents(dir_.Child("home/.local/share/Orvale/VOK_ROVORIV/vokinst_log.txt"));
  }
  // The arguments of an install of the tests' payload into Inst().
  std::vector<std::string> TestInstall(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"--dir", Inst(), "--no-start", "--payload", test_payload_};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Starts `program` (the installer when empty) with its output in "stdout.txt" and its errors in
  // "stderr.txt" (or `errors_fd`), and every folder inside the temp folder. `as_user`: as nobody
  // when we are root, so rights count.
  pid_t Spawn(const std::vector<std::string>& extra, bool as_user = false,
              const std::string& program = "", int errors_fd = -1) {
    const std::vector<std::string> env = {
        "HOME=" + dir_.Child("home"),
        "XDG_DATA_HOME=" + dir_.Child("home/.local/share"),
        "XDG_CONFIG_HOME=" + dir_.Child("home/.config"),
        "XDG_RUNTIME_DIR=" + dir_.Child("run"),
        "VOKINST_LOCK_DIR=" + dir_.Child("run"),
        "VOKINST_SCOPE=user",
        "PATH=/usr/local/bin:/usr/bin:/bin",
    };
    std::string path = program.empty() ? program_ : program;
    std::vector<std::string> args = extra;
    if (as_user && geteuid() == 0) {
      GiveToNobody();
      // The build tree may lie where nobody cannot go: nobody runs and reads copies.
      path = users_copies_.CopyIn(path);
      for (std::string& arg : args) {
        if (!test_payload_.empty() && arg == test_payload_) arg = users_copies_.CopyIn(arg);
      }
    }
    args.insert(args.begin(), path);
    const std::string output = dir_.Child("stdout.txt");
    const std::string errors = dir_.Child("stderr.txt");
    const pid_t pid = fork();
    if (pid == 0) {
      freopen(output.c_str(), "w", stdout);
      if (errors_fd >= 0) {
        dup2(errors_fd, STDERR_FILENO);
      } else {
        freopen(errors.c_str(), "w", stderr);
      }
      if (as_user && geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(126);
      std::vector<char*> argv, envp;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      for (const std::string& var : env) envp.push_back(const_cast<char*>(var.c_str()));
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }
  std::string Output() const { return FileContents(dir_.Child("stdout.txt")); }
  std::string Errors() const { return FileContents(dir_.Child("stderr.txt")); }
  // The last line of `text`, without its end.
  static std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }

  // Everything in the temp folder becomes nobody's (the folder itself stays reachable).
  void GiveToNobody() {
    chmod(dir_.path().c_str(), 0755);
    for (const auto& item : fs::recursive_directory_iterator(dir_.path()))
      lchown(item.path().c_str(), kNobody, kNobody);
    lchown(dir_.path().c_str(), kNobody, kNobody);
  }

  // The exit status once the process has ended within a limit that only bounds a hang, else -1.
  // Unpacking the product takes seconds under the sanitizers on a loaded machine.
  static int WaitExit(pid_t pid) {
    int status = 0;
    const bool ended = ov_testing::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                             std::chrono::minutes(10));
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return status;
  }
  // The exit code of a program that ended normally, else -1.
  static int ExitCode(pid_t pid) {
    const int status = WaitExit(pid);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void ExpectTheWholePayload() {
    const std::string tree = setup_test::PayloadTree() + "/release";
    for (const auto& item : fs::recursive_directory_iterator(tree)) {
      if (item.is_directory()) continue;
      const std::string relative = fs::relative(item.path(), tree).string();
      EXPECT_EQ(FileContents(item.path()), FileContents(Inst() + relative)) << relative;
    }
    for (const auto& item : fs::recursive_directory_iterator(Inst())) {
      EXPECT_EQ(std::string::npos, item.path().string().find(".vokpart")) << item.path();
    }
  }

  // Every user reaches it: the nobody runs take it, whatever the build tree's own folders allow.
  TempDir dir_{ov_testing::TempDirAccess::kEveryUser};
  // What nobody runs and reads from the build tree, copied where nobody reaches it.
  TempDir users_copies_{ov_testing::TempDirAccess::kEveryUser};
  std::string program_;
  std::string test_payload_;
};

TEST_F(HeadlessProgramTest, InstallsTheProductItCarries) {
  ASSERT_EQ(0, ExitCode(Spawn({"--dir", Inst(), "--no-start"}))) << Errors() << Log();
  EXPECT_EQ("finished 0 ", LastLine(Output()));
  EXPECT_EQ("", Errors());
  for (const char* file : {"OrvaleRovoriv.exe", "vc_redist.x86.exe", "libconvena.so",
                           "libsteadi.so", "ovhost", "steadi-host", "uninstall.exe"}) {
    EXPECT_EQ(0, access((Inst() + file).c_str(), X_OK)) << file;
  }
  EXPECT_EQ(
      "\x7f"
      "ELF",
      FileContents(Inst() + "uninstall.exe").substr(0, 4))
      << "the product's uninstaller, not a test script";
  EXPECT_TRUE(fs::exists(dir_.Child("home/Desktop/Orvale会议.desktop")));
  EXPECT_NE(std::string::npos, Log().find("WriteRegList end"));
}

TEST_F(HeadlessProgramTest, InstallsThePayloadItIsGiven) {
  ASSERT_EQ(0, ExitCode(Spawn(TestInstall()))) << Errors() << Log();
  ExpectTheWholePayload();
}

// The folder a user names is the window's: "VOK_ROVORIV" is added unless the name has it, in any
// letter case, and the uninstaller the install carries removes the install from each of them.
TEST_F(HeadlessProgramTest, EveryFolderItTakesTheInstalledUninstallerRemoves) {
  const std::string home = dir_.Child("home");
  const struct {
    std::string named;  // empty: no --dir
    std::string folder;
  } cases[] = {
      {dir_.Child("myapps"), dir_.Child("myapps/VOK_ROVORIV/")},
      {dir_.Child("apps/vok_rovoriv"), dir_.Child("apps/vok_rovoriv/")},
      {"", home + "/.local/share/Orvale/VOK_ROVORIV/"},
      // The home's own things are no install's.
      {home, home + "/VOK_ROVORIV/"},
  };
  ASSERT_TRUE(setup_test::WriteText(home + "/ovhost", "the user's own"));
  ASSERT_TRUE(setup_test::WriteText(dir_.Child("myapps/uninstall.exe"), "the user's own"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> args = {"--no-start"};
    if (!c.named.empty()) args = {"--dir", c.named, "--no-start"};
    ASSERT_EQ(0, ExitCode(Spawn(args))) << Errors() << Log();
    ASSERT_TRUE(fs::exists(c.folder + "libconvena.so"));

    ASSERT_EQ(0, ExitCode(Spawn({}, false, c.folder + "uninstall.exe"))) << Errors();
    EXPECT_NE(std::string::npos, Output().find("Orvale会议 is uninstalled from")) << Output();
    EXPECT_FALSE(fs::exists(c.folder));
    EXPECT_FALSE(fs::exists(home + "/Desktop/Orvale会议.desktop"));
    EXPECT_FALSE(fs::exists(home + "/.local/share/applications/Orvale会议"));
  }
  EXPECT_EQ("the user's own", FileContents(home + "/ovhost"));
  EXPECT_EQ("the user's own", FileContents(dir_.Child("myapps/uninstall.exe")));
}

TEST_F(HeadlessProgramTest, AnInstallKilledHalfWayCompletesOnTheNextRun) {
  // A folder where one file belongs raises a question; the question's line waits for a terminal
  // that reads nothing (a full pipe), which holds the installer at that file until it is killed.
  fs::create_directories(Inst() + "sub/data.txt");
  int pipe_fds[2];
  ASSERT_EQ(0, pipe2(pipe_fds, O_CLOEXEC));
  fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(pipe_fds[1], block.data(), block.size()) > 0) {
  }
  fcntl(pipe_fds[1], F_SETFL, 0);
  const pid_t pid = Spawn(TestInstall(), false, "", pipe_fds[1]);
  close(pipe_fds[1]);
  ASSERT_TRUE(ov_testing::WaitUntil([&] {
    return Log().find("can not open output file") != std::string::npos;
  })) << Log();
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipe_fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(std::string::npos, Log().find("Everything is Ok"));

  fs::remove(Inst() + "sub/data.txt");
  EXPECT_EQ(0, ExitCode(Spawn(TestInstall()))) << Errors() << Log();
  ExpectTheWholePayload();
}

TEST_F(HeadlessProgramTest, AFolderThatCannotBeUsedIsRefusedByItsReason) {
  fs::create_directories(dir_.Child("locked"));
  chmod(dir_.Child("locked").c_str(), 0555);
  struct Case {
    std::string folder;
    bool as_user;
    std::string said;
  };
  std::vector<Case> cases = {
      {"relative/folder", false, "relative/folder/VOK_ROVORIV/ is not an absolute path"},
      // Whose nearest existing part is a file: nobody can make a folder there.
      {dir_.Child("stderr.txt") + "/apps", false, "cannot be written"},
      // A file system that holds no folders of ours: root may write there, yet nothing is made.
      {"/proc/nope", false,
       geteuid() == 0 ? "/proc/nope/VOK_ROVORIV/ cannot be created: No such file or directory"
                      : "cannot be written"},
  };
  if (geteuid() == 0) {
    // Root installs into no folder another user can change, and says whose it is.
    fs::create_directories(dir_.Child("theirs"));
    ASSERT_EQ(0, chown(dir_.Child("theirs").c_str(), kNobody, kNobody));
    cases.push_back({dir_.Child("theirs") + "/apps", false,
                     dir_.Child("theirs") + "/apps/VOK_ROVORIV/ can be changed by another user: " +
                         dir_.Child("theirs") + " belongs to user nobody (uid 65534)"});
  }
  // Last: as nobody, everything here becomes nobody's, which root's runs would not take for their
  // log.
  cases.push_back({dir_.Child("locked") + "/apps", true, "cannot be written"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ASSERT_TRUE(setup_test::WriteText(dir_.Child("stderr.txt"), ""));
    EXPECT_EQ(2, ExitCode(Spawn({"--dir", c.folder, "--no-start"}, c.as_user)));
    EXPECT_NE(std::string::npos, Errors().find("vokinst-headless: the install folder "))
        << Errors();
    EXPECT_NE(std::string::npos, Errors().find(c.said)) << Errors();
    EXPECT_EQ(std::string::npos, Log().find("BeginUnzip")) << "nothing was unpacked";
  }
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_FALSE(fs::exists(dir_.Child("theirs/apps"))) << "made before the refusal";
}

TEST_F(HeadlessProgramTest, AFolderWithoutRoomIsRefusedAndWhatWasMadeForItGoes) {
  ov_testing::SmallTmpfs disk(1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  EXPECT_EQ(2, ExitCode(Spawn({"--dir", disk.Child("apps"), "--no-start"})));
  EXPECT_NE(std::string::npos,
            Errors().find(disk.Child("apps") + "/VOK_ROVORIV/ has less than 30 MiB free"))
      << Errors();
  EXPECT_FALSE(fs::exists(disk.Child("apps")));
}

// A payload that is no 7z archive is refused before anything is made for it; one whose entry
// cannot be unpacked ends the install with the reason in English, the window's text beside it, and
// the folders made for it go again.
TEST_F(HeadlessProgramTest, APayloadThatCannotBeUnpackedIsToldAndLeavesNoFolder) {
  const struct {
    const char* name;
    std::string payload;
    int status;
    std::string said;
  } cases[] = {
      {"no 7z archive", "not a 7z archive\n", 2,
       "vokinst-headless: the payload " + dir_.Child("payload.7z") +
           " is no 7z archive that can be read: "},
      {"an entry longer than its header says",
       setup_test::HandMade7z::Build({{u"release/a.txt", "data", S_IFREG | 0644, 99}}), 1,
       "finished 11 the payload cannot be unpacked (文件解压失败，请重新下载)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(setup_test::WriteText(dir_.Child("payload.7z"), c.payload));
    EXPECT_EQ(c.status, ExitCode(Spawn({"--dir", dir_.Child("new/apps"), "--no-start", "--payload",
                                        dir_.Child("payload.7z")})));
    EXPECT_NE(std::string::npos, Errors().find(c.said)) << Errors();
    EXPECT_FALSE(fs::exists(dir_.Child("new"))) << "a folder made for the install was left";
  }
}

TEST_F(HeadlessProgramTest, AFileThatCannotBeWrittenIsAskedAboutAtOnce) {
  // The install folder is writable, the folder of one of its files is not.
  fs::create_directories(Inst() + "sub");
  chmod(Inst().c_str(), 0777);
  chmod((Inst() + "sub").c_str(), 0555);
  EXPECT_EQ(1, ExitCode(Spawn(TestInstall({"--on-prompt=stop"}), /*as_user=*/true)));
  const std::string log = Log();
  // No silent retries of a file that is not busy: one attempt, then the question.
  EXPECT_EQ(1u, Count(log, "can not open output file")) << log;
  EXPECT_NE(std::string::npos, log.find("Permission denied")) << log;
  EXPECT_NE(std::string::npos, Errors().find("prompt 检测到文件无法写入")) << Errors();
}

// Whatever the answer, the last line says where the install stopped or what it went without,
// and only a clean install ends with 0.
TEST_F(HeadlessProgramTest, TheLastLineNamesWhereItStoppedOrWhatItSkipped) {
  const std::string file = Inst() + "sub/data.txt";
  const std::string what = file + " (a folder is in its place: 检测到同名文件夹，无法写入文件)";
  const struct {
    std::vector<std::string> answer;
    int status;
    size_t prompts;
    std::string last;
  } cases[] = {
      {{"--on-prompt=stop"}, 1, 1, "finished 11 stopped at " + what},
      // Nobody is there to free the file: three retries, then the install stops as at stop. The
      // answer written as scripts write it too.
      {{"--on-prompt", "retry"},
       1,
       3,
       "finished 11 stopped at " + what + ", given up after 3 retries"},
      {{"--on-prompt=ignore"}, 4, 1, "finished 0 installed without " + what},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.back());
    fs::remove_all(Inst());
    fs::create_directories(file);
    EXPECT_EQ(c.status, ExitCode(Spawn(TestInstall(c.answer))));
    const std::string errors = Errors();
    EXPECT_EQ(c.prompts, Count(errors, "prompt 检测到同名文件夹，无法写入文件 " + file)) << errors;
    EXPECT_EQ(c.last, LastLine(errors)) << errors;
    EXPECT_EQ(std::string::npos, Output().find("finished")) << "not told as a success";
  }
  EXPECT_TRUE(fs::exists(Inst() + "uninstall.exe")) << "ignore went on past the folder";
  EXPECT_TRUE(setup_test::WaitForRuntimeInstaller(Inst()));
}

// Data and config folders that take no link, handler or registry hive: read-only, or out of
// inodes (with the log's file made before). The files all install; the last line, on stderr, names
// each item a user would miss, after any files skipped by the prompts, and the install ends with
// the status of an install without something.
TEST_F(HeadlessProgramTest, AnInstallWithoutItsLinksAndRegistrySaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting over the data folders needs root";
  const std::string unshare = ov_testing::FindProgram("unshare");
  if (unshare.empty() ||
      std::system((unshare + " -m --propagation private true 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no private mount namespace";
  // In a mount namespace of the install's own: a tmpfs mounted with the given options over the
  // data and config folders, a preparation, then the installer.
  const std::string script =
      "data=$1 config=$2 options=$3 prepare=$4; shift 4\n"
      "for folder in \"$data\" \"$config\"; do\n"
      "  mount -t tmpfs -o \"$options\" tmpfs \"$folder\"\n"
      "done\n"
      "eval \"$prepare\"\n"
      "exec \"$@\"\n";
  const std::string fill_inodes =
      "mkdir -p \"$data/Orvale/VOK_ROVORIV\"; : > \"$data/Orvale/VOK_ROVORIV/vokinst_log.txt\"\n"
      "for folder in \"$data\" \"$config\"; do\n"
      "  i=0; while touch \"$folder/filler$i\" 2>/dev/null; do i=$((i+1)); done\n"
      "done\n";
  const std::string items =
      "installed without the menu links, the URL handler, the uninstall entry, the registry values";
  const std::string data = dir_.Child("home/.local/share");
  const std::string config = dir_.Child("home/.config");
  const std::string file = Inst() + "sub/data.txt";
  const struct {
    const char* what;
    std::string mount, prepare;  // the tmpfs's options, the preparation
    std::vector<std::string> flags;
    std::string last;
  } cases[] = {
      {"read-only", "ro,size=64k", "", {}, "finished 0 " + items},
      {"out of inodes", "size=1m,nr_inodes=16", fill_inodes, {}, "finished 0 " + items},
      {"read-only, a file ignored",
       "ro,size=64k",
       "",
       {"--on-prompt=ignore"},
       "finished 0 " + items + " and " + file +
           " (a folder is in its place: 检测到同名文件夹，无法写入文件)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Inst());
    fs::remove_all(dir_.Child("home/Desktop"));
    if (!c.flags.empty()) fs::create_directories(file);
    std::vector<std::string> args = {"-m", "--propagation", "private", "sh", "-ec", script, "sh"};
    for (const std::string& arg : {data, config, c.mount, c.prepare, program_}) args.push_back(arg);
    for (const std::string& arg : TestInstall(c.flags)) args.push_back(arg);
    EXPECT_EQ(4, ExitCode(Spawn(args, false, unshare)));
    EXPECT_TRUE(setup_test::WaitForRuntimeInstaller(Inst()));
    const std::string errors = Errors();
    EXPECT_EQ(c.last, LastLine(errors)) << errors;
    EXPECT_EQ(std::string::npos, Output().find("finished")) << "not told as a clean install";
    if (c.flags.empty()) {
      EXPECT_EQ(c.last + "\n", errors) << "one line, and nothing else";
      ExpectTheWholePayload();
    }
    EXPECT_TRUE(fs::exists(Inst() + "uninstall.exe"));
    // The desktop is no data folder: its link is there.
    EXPECT_TRUE(fs::exists(dir_.Child("home/Desktop/Orvale会议.desktop")));
  }
}

TEST_F(HeadlessProgramTest, AsRootAnApplicationNotStartedIsSaid) {
  if (geteuid() != 0) GTEST_SKIP() << "as another user the application starts";
  ASSERT_EQ(0, ExitCode(Spawn({"--dir", Inst(), "--payload", test_payload_}))) << Errors();
  EXPECT_EQ("finished 0 ", LastLine(Output()));
  EXPECT_EQ("vokinst-headless: the application was not started: no desktop user to start it as",
            LastLine(Errors()));
}

}  // namespace
