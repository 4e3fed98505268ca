// What a whole headless install costs beside unpacking the same archive with `7z x` and
// `bsdtar -xf`: vokinst-headless --payload on the product's payload (and on every archive named
// on the command line), each run a fresh process into a fresh temp home, timed from its start to
// its exit, and by its processor time. Median of the rounds. Goals: the product payload within 1.3
// times bsdtar, a 200 MB payload within 1.1 times. Prints its rows for scripts/bench.sh.
//   setup_install_bench [ARCHIVE...]

#include <fcntl.h>
#include <sys/resource.h>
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
#include "testing/program_lookup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;

// What one run took: from its start to its exit, and the processor time (user and system) of the
// process and of the children it waited for. Negative when it failed.
struct Took {
  double wall_ms = -1;
  double cpu_ms = -1;
};

// Runs the program with its output dropped and the given environment.
Took Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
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
  struct rusage usage = {};
  wait4(pid, &status, 0, &usage);
  Took took;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return took;
  took.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  took.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return took;
}

// A fresh folder under the bench's own temp folder.
std::string FreshFolder(const std::string& parent) {
  static int serial = 0;
  const std::string folder = parent + "/" + std::to_string(++serial);
  fs::create_directories(folder);
  return folder;
}

Took Install(const std::string& installer, const std::string& archive, const std::string& parent) {
  const std::string home = FreshFolder(parent);
  for (const char* sub : {"/.local/share", "/.config", "/run"}) fs::create_directories(home + sub);
  const Took took = Run({installer, "--dir", home + "/inst", "--no-start", "--payload", archive},
                        {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
                         "XDG_CONFIG_HOME=" + home + "/.config", "XDG_RUNTIME_DIR=" + home + "/run",
                         "VOKINST_SCOPE=user", "PATH=/usr/local/bin:/usr/bin:/bin"});
  fs::remove_all(home);
  return took;
}

// Unpacks with a tool whose command line `args` makes for the target folder.
Took Unpack(const std::function<std::vector<std::string>(const std::string&)>& args,
            const std::string& parent) {
  const std::string folder = FreshFolder(parent);
  const Took took = Run(args(folder), {"PATH=/usr/local/bin:/usr/bin:/bin"});
  fs::remove_all(folder);
  return took;
}

double Median(const std::vector<Took>& runs, double Took::*figure) {
  std::vector<double> values;
  for (const Took& run : runs) values.push_back(run.*figure);
  return ov_bench::Median(values);
}

void Measure(const std::string& what, const std::string& archive, const std::string& parent,
             double goal) {
  const std::string seven_zip = ov_testing::FindProgram("7z");
  const std::string bsdtar = ov_testing::FindProgram("bsdtar");
  std::vector<Took> ours, with_7z, with_bsdtar;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(Install(VOKINST_HEADLESS, archive, parent));
    if (!seven_zip.empty()) {
      with_7z.push_back(Unpack(
          [&](const std::string& folder) {
            return std::vector<std::string>{seven_zip, "x",           "-bd",  "-bso0",
                                            "-bsp0",   "-o" + folder, archive};
          },
          parent));
    }
    if (!bsdtar.empty()) {
      with_bsdtar.push_back(Unpack(
          [&](const std::string& folder) {
            return std::vector<std::string>{bsdtar, "-xf", archive, "-C", folder};
          },
          parent));
    }
  }
  ov_bench::PrintNote("setup_install_bench", what + ": " + archive + ", " +
                                                 std::to_string(fs::file_size(archive)) +
                                                 " bytes; " + std::to_string(kRounds) + " rounds");
  auto row = [&](const std::string& peer, const std::vector<Took>& runs, double Took::*figure,
                 const std::string& unit, double limit) {
    if (runs.empty()) return;
    ov_bench::Row r;
    r.measured = "install of the " + what + ", " + unit;
    r.ours = Median(ours, figure);
    r.peer = peer;
    r.peer_value = Median(runs, figure);
    r.ratio = r.ours / r.peer_value;
    if (limit > 0) r.goal = "ratio <= " + std::to_string(limit).substr(0, 3);
    ov_bench::PrintRow("setup_install_bench", r);
  };
  row("7z x", with_7z, &Took::wall_ms, "start to exit (ms)", 0);
  row("bsdtar -xf", with_bsdtar, &Took::wall_ms, "start to exit (ms)", goal);
  // Processor time holds still on a busy machine, where the time to exit does not.
  row("bsdtar -xf", with_bsdtar, &Took::cpu_ms, "processor time (ms)", 0);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!fs::is_regular_file(argv[i])) {
      std::fprintf(stderr, "setup_install_bench: %s is not a 7z archive file\n", argv[i]);
      return 2;
    }
  }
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
