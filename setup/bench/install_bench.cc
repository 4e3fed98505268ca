// What a whole headless install costs beside unpacking the same archive with `7z x` and
// `bsdtar -xf`: vokinst-headless --payload on the product's payload (and on every archive named
// on the command line), each run a fresh process into a fresh temp home. The bench is a child
// subreaper, so whatever a run leaves behind (the install's detached run-time installer) comes
// back to it: a run is timed from its start to the exit of its last process, and its processor
// time is that of all of them. Median of the rounds. Goals: the product payload within 1.3 times
// bsdtar, a 200 MB payload within 1.1 times. Prints its rows for scripts/bench.sh.
//   setup_install_bench [ARCHIVE...]

#include <errno.h>
#include <fcntl.h>
#include <sys/prctl.h>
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
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;

// What one run took: from its start to the exit of its last process, and the processor time (user
// and system) of all its processes. Negative when it failed.
struct Took {
  double wall_ms = -1;
  double exit_ms = -1;  // to the program's own exit, what it left behind perhaps still running
  double cpu_ms = -1;
  int processes = 0;  // reaped here: the program and every process it left behind
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double CpuMs(const struct rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs the program with its output dropped and the given environment, and waits for it and for
// every process it left behind (they come back to us, the subreaper).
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
  Took took;
  bool ok = pid > 0;
  double cpu_ms = 0;
  double exit_ms = -1;
  for (;;) {
    int status = 0;
    struct rusage usage = {};
    const pid_t ended = wait4(-1, &status, 0, &usage);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: nothing of the run is left
    }
    ++took.processes;
    cpu_ms += CpuMs(usage);
    if (ended != pid) continue;
    exit_ms = MsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
  }
  if (!ok) return took;
  took.wall_ms = MsSince(start);
  took.exit_ms = exit_ms;
  took.cpu_ms = cpu_ms;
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
  for (const char* sub : {"/.local/share", "/.config", "/.cache", "/run", "/tmp"})
    fs::create_directories(home + sub);
  const Took took =
      Run({installer, "--dir", home + "/inst", "--no-start", "--payload", archive},
          {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
           "XDG_CONFIG_HOME=" + home + "/.config", "XDG_CACHE_HOME=" + home + "/.cache",
           "XDG_RUNTIME_DIR=" + home + "/run", "VOKINST_LOCK_DIR=" + home + "/run",
           "VOKINST_SCOPE=user", "TMPDIR=" + home + "/tmp", "PATH=/usr/local/bin:/usr/bin:/bin"});
  fs::remove_all(home);
  return took;
}

// Unpacks with a tool whose command line `args` makes for the target folder.
Took Unpack(const std::function<std::vector<std::string>(const std::string&)>& args,
            const std::string& parent) {
  const std::string folder = FreshFolder(parent);
  const Took took = Run(args(folder), {"TMPDIR=" + parent, "PATH=/usr/local/bin:/usr/bin:/bin"});
  fs::remove_all(folder);
  return took;
}

double Median(const std::vector<Took>& runs, double Took::*figure) {
  std::vector<double> values;
  for (const Took& run : runs) values.push_back(run.*figure);
  return ov_bench::Median(values);
}

bool AllSucceeded(const std::vector<Took>& runs) {
  for (const Took& run : runs) {
    if (run.wall_ms < 0) return false;
  }
  return true;
}

// False, without rows, when a run failed: a failed run must not pass for a fast one.
bool Measure(const std::string& what, const std::string& archive, const std::string& parent,
             double goal, const std::string& seven_zip, const std::string& bsdtar) {
  std::vector<Took> ours, with_7z, with_bsdtar;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(Install(VOKINST_HEADLESS, archive, parent));
    with_7z.push_back(Unpack(
        [&](const std::string& folder) {
          return std::vector<std::string>{seven_zip, "x",           "-bd",  "-bso0",
                                          "-bsp0",   "-o" + folder, archive};
        },
        parent));
    with_bsdtar.push_back(Unpack(
        [&](const std::string& folder) {
          return std::vector<std::string>{bsdtar, "-xf", archive, "-C", folder};
        },
        parent));
  }
  for (const auto* runs : {&ours, &with_7z, &with_bsdtar}) {
    if (!AllSucceeded(*runs)) {
      std::fprintf(stderr, "setup_install_bench: a run on %s failed\n", archive.c_str());
      return false;
    }
  }
  // The archive's file name only: the page the note goes into names no folder of a machine.
  ov_bench::PrintNote("setup_install_bench",
                      what + ": " + fs::path(archive).filename().string() + ", " +
                          std::to_string(fs::file_size(archive)) + " bytes; " +
                          std::to_string(kRounds) +
                          " rounds; every process of a run waited for and counted, what it starts "
                          "detached included (an install left " +
                          std::to_string(ours.front().processes - 1) + " to the bench)");
  auto row = [&](const std::string& peer, const std::vector<Took>& runs, double Took::*figure,
                 const std::string& unit, double limit) {
    ov_bench::Row r;
    r.measured = "install of the " + what + ", " + unit + ", beside " + peer;
    r.unit = ov_bench::Unit::kCost;
    r.ours = Median(ours, figure);
    r.peer = peer;
    r.peer_value = Median(runs, figure);
    r.ratio = r.ours / r.peer_value;
    if (limit > 0) r.goal = "ratio <= " + std::to_string(limit).substr(0, 3);
    ov_bench::PrintRow("setup_install_bench", r);
  };
  row("7z x", with_7z, &Took::wall_ms, "start to the last process's exit (ms)", 0);
  row("bsdtar -xf", with_bsdtar, &Took::wall_ms, "start to the last process's exit (ms)", goal);
  // Where the time goes: the install itself, and what it left running (the run-time check).
  row("bsdtar -xf", with_bsdtar, &Took::exit_ms,
      "start to the installer's own exit (ms; what it started still running)", 0);
  // Processor time holds still on a busy machine, where the time to exit does not.
  row("bsdtar -xf", with_bsdtar, &Took::cpu_ms, "processor time of every process (ms)", 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!fs::is_regular_file(argv[i])) {
      std::fprintf(stderr, "setup_install_bench: %s is not a 7z archive file\n", argv[i]);
      return 2;
    }
  }
  // What a run starts detached is reparented to us, so it is waited for and counted.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("setup_install_bench: prctl(PR_SET_CHILD_SUBREAPER)");
    return 1;
  }
  // Without either peer a goal, or a row beside it, would be left out of the table unmeasured.
  const std::string seven_zip = ov_testing::FindProgram("7z");
  const std::string bsdtar = ov_testing::FindProgram("bsdtar");
  if (seven_zip.empty() || bsdtar.empty()) {
    return ov_bench::CannotMeasure(
        "setup_install_bench",
        std::string("no ") + (bsdtar.empty() ? "bsdtar" : "7z") +
            " on PATH to measure the install beside (p7zip-full, libarchive-tools)");
  }
  const ov_testing::TempDir parent;
  bool ok =
      Measure("product payload", SETUP_PRODUCT_PAYLOAD, parent.path(), 1.3, seven_zip, bsdtar);
  for (int i = 1; i < argc; ++i) {
    ok = Measure("payload " + std::to_string(i), argv[i], parent.path(), 1.1, seven_zip, bsdtar) &&
         ok;
  }
  return ok ? 0 : 1;
}
