// The headless installer as a program: a full install from the payload it carries, and an
// install killed half-way that a second run completes.

#include <signal.h>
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

  // Starts the installer with its output on /dev/null and every folder inside the temp folder.
  pid_t Spawn() {
    const std::vector<std::string> env = {
        "HOME=" + dir_.Child("home"),
        "XDG_DATA_HOME=" + dir_.Child("home/.local/share"),
        "XDG_CONFIG_HOME=" + dir_.Child("home/.config"),
        "XDG_RUNTIME_DIR=" + dir_.Child("run"),
        "VOKINST_SCOPE=user",
        "PATH=/usr/local/bin:/usr/bin:/bin",
    };
    const std::vector<std::string> args = {program_, "--dir", Inst(), "--no-start"};
    const pid_t pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stdout);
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

}  // namespace
