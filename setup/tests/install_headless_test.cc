// The headless installer as a program: a full install from the payload it carries, an install
// killed half-way that a second run completes, and folders it refuses or cannot write.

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
    for (const char* folder : {"home/.local/share", "home/.config", "run"}) {
      fs::create_directories(dir_.Child(folder));
    }
  }

  std::string Inst() const { return dir_.Child("inst") + "/"; }
  std::string Log() const {
    return FileContents(dir_.Child("home/.local/share/Orvale/VOK_ROVORIV/vokinst_log.txt"));
  }

  // Starts the installer with its output in "stdout.txt" and its errors in "stderr.txt", and every
  // folder inside the temp folder. `as_user`: as nobody when we are root, so rights count.
  pid_t Spawn(std::vector<std::string> extra = {"--dir", "", "--no-start"}, bool as_user = false) {
    const std::vector<std::string> env = {
        "HOME=" + dir_.Child("home"),
        "XDG_DATA_HOME=" + dir_.Child("home/.local/share"),
        "XDG_CONFIG_HOME=" + dir_.Child("home/.config"),
        "XDG_RUNTIME_DIR=" + dir_.Child("run"),
        "VOKINST_SCOPE=user",
        "PATH=/usr/local/bin:/usr/bin:/bin",
    };
    std::vector<std::string> args = {program_};
    for (const std::string& arg : extra) args.push_back(arg.empty() ? Inst() : arg);
    if (as_user && geteuid() == 0) GiveToNobody();
    const std::string output = dir_.Child("stdout.txt");
    const std::string errors = dir_.Child("stderr.txt");
    const pid_t pid = fork();
    if (pid == 0) {
      freopen(output.c_str(), "w", stdout);
      freopen(errors.c_str(), "w", stderr);
      if (as_user && geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(126);
      std::vector<char*> argv, envp;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      for (const std::string& var : env) envp.push_back(const_cast<char*>(var.c_str()));
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      execve(program_.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }
  std::string Output() const { return FileContents(dir_.Child("stdout.txt")); }
  std::string Errors() const { return FileContents(dir_.Child("stderr.txt")); }

  // Everything in the temp folder becomes nobody's (the folder itself stays reachable).
  void GiveToNobody() {
    chmod(dir_.path().c_str(), 0755);
    for (const auto& item : fs::recursive_directory_iterator(dir_.path()))
      lchown(item.path().c_str(), kNobody, kNobody);
    lchown(dir_.path().c_str(), kNobody, kNobody);
  }

  // The exit status once the process has ended within the wait limit, else -1.
  static int WaitExit(pid_t pid) {
    int status = 0;
    const bool ended = ov_testing::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return status;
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

  TempDir dir_;
  std::string program_;
};

TEST_F(HeadlessProgramTest, InstallsItsOwnPayloadAndEndsWithZero) {
  const int status = WaitExit(Spawn());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status)) << Log();
  ExpectTheWholePayload();
  EXPECT_TRUE(fs::exists(dir_.Child("home/Desktop/Orvale会议.desktop")));
  EXPECT_NE(std::string::npos, Log().find("WriteRegList end"));
}

TEST_F(HeadlessProgramTest, AnInstallKilledHalfWayCompletesOnTheNextRun) {
  // A folder where one file belongs holds the installer at that file, retrying, until killed.
  fs::create_directories(Inst() + "sub/data.txt");
  const pid_t pid = Spawn();
  ASSERT_TRUE(ov_testing::WaitUntil([&] {
    return Log().find("can not open output file") != std::string::npos;
  })) << Log();
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(std::string::npos, Log().find("Everything is Ok"));

  fs::remove(Inst() + "sub/data.txt");
  status = WaitExit(Spawn());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status)) << Log();
  ExpectTheWholePayload();
}

TEST_F(HeadlessProgramTest, AFolderThatIsNotAFullPathOrCannotBeWrittenIsRefusedAtOnce) {
  fs::create_directories(dir_.Child("locked"));
  chmod(dir_.Child("locked").c_str(), 0555);
  struct Case {
    std::string folder;
    bool as_user;
    const char* said;
  } cases[] = {
      {"relative/folder", false, "not an absolute path"},
      {dir_.Child("locked") + "/apps", true, "cannot be written"},
      // Whose nearest existing part is a file: nobody can make a folder there.
      {dir_.Child("stderr.txt") + "/apps", false, "cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const int status = WaitExit(Spawn({"--dir", c.folder, "--no-start"}, c.as_user));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(2, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos, Errors().find(c.said)) << Errors();
    EXPECT_EQ(std::string::npos, Log().find("BeginUnzip")) << "nothing was unpacked";
  }
}

TEST_F(HeadlessProgramTest, AFileThatCannotBeWrittenIsAskedAboutAtOnce) {
  // The install folder is writable, the folder of one of its files is not.
  fs::create_directories(Inst() + "sub");
  chmod(Inst().c_str(), 0777);
  chmod((Inst() + "sub").c_str(), 0555);
  const int status =
      WaitExit(Spawn({"--dir", "", "--no-start", "--on-prompt=stop"}, /*as_user=*/true));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(1, WEXITSTATUS(status));
  const std::string log = Log();
  // No silent retries of a file that is not busy: one attempt, then the question.
  size_t attempts = 0;
  for (size_t at = log.find("can not open output file"); at != std::string::npos;
       at = log.find("can not open output file", at + 1))
    ++attempts;
  EXPECT_EQ(1u, attempts) << log;
  EXPECT_NE(std::string::npos, log.find("Permission denied")) << log;
  EXPECT_NE(std::string::npos, Output().find("prompt 检测到文件无法写入")) << Output();
}

}  // namespace
