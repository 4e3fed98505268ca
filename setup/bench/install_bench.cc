// What a whole headless install costs beside unpacking the same archive with `7z x` and
// `bsdtar -xf`: vokinst-headless --payload on the product's payload (and on every archive named
// on the command line), each run a fresh process into a fresh temp home, timed from its start to
// its exit. Median of the rounds. Goals: the product payload within 1.3 times bsdtar, a 200 MB
// payload within 1.1 times. Prints its rows for scripts/bench.sh.
//   setup_install_bench [ARCHIVE...]

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/report.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;

std::string FindTool(const std::string& name) {
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Runs the program with its output dropped and the given environment; milliseconds until it
// exits, or a negative number when it fails.
double RunMs(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv, envp;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    for (const std::string& var : env) envp.push_back(const_cast<char*>(var.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// A fresh folder under the bench's own temp folder.
std::string FreshFolder(const std::string& parent) {
  static int serial = 0;
  const std::string folder = parent + "/" + std::to_string(++serial);
  fs::create_directories(folder);
  return folder;
}

double InstallMs(const std::string& installer, const std::string& archive,
                 const std::string& parent) {
  const std::string home = FreshFolder(parent);
  for (const char* sub : {"/.local/share", "/.config", "/run"}) fs::create_directories(home + sub);
  const double ms =
      RunMs({installer, "--dir", home + "/inst", "--no-start", "--payload", archive},
            {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
             "XDG_CONFIG_HOME=" + home + "/.config", "XDG_RUNTIME_DIR=" + home + "/run",
             "VOKINST_SCOPE=user", "PATH=/usr/local/bin:/usr/bin:/bin"});
  fs::remove_all(home);
  return ms;
}

// Unpacks with a tool whose command line `args` makes for the target folder.
double ToolMs(const std::function<std::vector<std::string>(const std::string&)>& args,
              const std::string& parent) {
  const std::string folder = FreshFolder(parent);
  const double ms = RunMs(args(folder), {"PATH=/usr/local/bin:/usr/bin:/bin"});
  fs::remove_all(folder);
  return ms;
}

void Measure(const std::string& what, const std::string& archive, const std::string& parent,
             double goal) {
  const std::string seven_zip = FindTool("7z");
  const std::string bsdtar = FindTool("bsdtar");
  std::vector<double> ours, with_7z, with_bsdtar;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(InstallMs(VOKINST_HEADLESS, archive, parent));
    if (!seven_zip.empty()) {
      with_7z.push_back(ToolMs(
          [&](const std::string& folder) {
            return std::vector<std::string>{seven_zip, "x",           "-bd",  "-bso0",
                                            "-bsp0",   "-o" + folder, archive};
          },
          parent));
    }
    if (!bsdtar.empty()) {
      with_bsdtar.push_back(ToolMs(
          [&](const std::string& folder) {
            return std::vector<std::string>{bsdtar, "-xf", archive, "-C", folder};
          },
          parent));
    }
  }
  const double ours_ms = ov_bench::Median(ours);
  ov_bench::PrintNote("setup_install_bench", what + ": " + archive + ", " +
                                                 std::to_string(fs::file_size(archive)) +
                                                 " bytes; " + std::to_string(kRounds) + " rounds");
  auto row = [&](const std::string& peer, const std::vector<double>& figures, double limit) {
    if (figures.empty()) return;
    ov_bench::Row r;
    r.measured = "install of the " + what + ", whole process (ms)";
    r.ours = ours_ms;
    r.peer = peer;
    r.peer_value = ov_bench::Median(figures);
    r.ratio = r.ours / r.peer_value;
    if (limit > 0) r.goal = "ratio <= " + std::to_string(limit).substr(0, 3);
    ov_bench::PrintRow("setup_install_bench", r);
  };
  row("7z x", with_7z, 0);
  row("bsdtar -xf", with_bsdtar, goal);
}

}  // namespace

int main(int argc, char** argv) {
  char folder_template[] = "/tmp/setup_install_bench.XXXXXX";
  const char* parent = mkdtemp(folder_template);
  if (!parent) {
    std::perror("mkdtemp");
    return 1;
  }
  Measure("product payload", SETUP_PRODUCT_PAYLOAD, parent, 1.3);
  for (int i = 1; i < argc; ++i) Measure("payload " + std::to_string(i), argv[i], parent, 1.1);
  fs::remove_all(parent);
  return 0;
}
