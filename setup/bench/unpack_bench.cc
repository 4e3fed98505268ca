// Unpacking a 200 MB payload of a few thousand files made here with the 7z tool (BCJ2 + LZMA2,
// as the installer's payload is): the headless install from the archive mapped in memory, beside
// `7z x` and `bsdtar -xf` on the same archive into the same file system. Each is a program started
// from here (ours is this program again, with --install-mapped), so its time and peak memory are
// its own and each pays the same process start. Prints its rows for scripts/bench.sh.
//   setup_unpack_bench
//   setup_unpack_bench --install-mapped ARCHIVE TARGET HOME   (one headless install; exit 0 on
//   success)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/report.h"
#include "setup/headless_install.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "setup_base/util/at_exit.h"
#include "testing/program_lookup.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 3000;
constexpr size_t kTotalBytes = 200u << 20;
constexpr int kRounds = 3;

// Text-like content with some noise, so the compressor has real work, at about 3:1.
std::string Content(std::mt19937* random, size_t size) {
  static const char* words[] = {"meeting ", "room ",   "install ", "library ", "video ",
                                "audio ",   "member ", "server ",  "share ",   "record "};
  std::string text;
  text.reserve(size);
  while (text.size() < size) {
    if ((*random)() % 4 == 0) {
      text.push_back(static_cast<char>('A' + (*random)() % 58));
    } else {
      text += words[(*random)() % 10];
    }
  }
  text.resize(size);
  return text;
}

// A payload tree of kFiles files in nested folders: most a few KB, some of several MB.
void MakeTree(const std::string& root) {
  std::mt19937 random(20261214);
  size_t left = kTotalBytes;
  for (int i = 0; i < kFiles; ++i) {
    const size_t size = i % 100 == 0 ? left / ((kFiles - i) / 100 + 1)
                                     : std::min<size_t>(left, 2048 + random() % 30000);
    left -= size;
    const std::string folder =
        root + "/release/part" + std::to_string(i % 37) + "/sub" + std::to_string(i % 7);
    fs::create_directories(folder);
    FILE* file = std::fopen((folder + "/file" + std::to_string(i) + ".dat").c_str(), "wb");
    const std::string text = Content(&random, size);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  FILE* runtime = std::fopen((root + "/release/vc_redist.x86.exe").c_str(), "wb");
  std::fputs("#!/bin/sh\nexit 0\n", runtime);
  std::fclose(runtime);
  chmod((root + "/release/vc_redist.x86.exe").c_str(), 0755);
}

struct Run {
  double seconds = 0;
  double peak_mib = 0;
  bool ok = false;
};

// Runs the program `args[0]` in `folder` (stdout on /dev/null): its wall time and peak memory.
// The peak is the largest resident size the process had, the copy of this one it was forked as
// included, so every program measured here starts from the same floor.
Run Measure(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  const bool waited = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peak_mib = usage.ru_maxrss / 1024.0;
  run.ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The headless install of the archive, mapped read-only as the installer maps its own file.
int InstallFromMapping(const std::string& archive, const std::string& target,
                       const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("VOKINST_SCOPE", "user", 1);
  const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 1;
  void* data = mmap(nullptr, info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return 1;
  obase::AtExitManager at_exit;
  HeadlessInstallOptions options;
  options.install_dir = obase::UTF8ToUTF16(target + "/").value_or(u"");
  options.start_application = false;
  options.session.payload = [data, &info] {
    return platform::ResourceView{static_cast<const uint8_t*>(data),
                                  static_cast<size_t>(info.st_size)};
  };
  HeadlessInstallUi ui(nullptr, nullptr);
  return RunHeadlessInstall(options, &ui).code == 0 ? 0 : 1;
}

bool AllSucceeded(const std::vector<Run>& runs) {
  return std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.ok; });
}

Run Best(const std::vector<Run>& runs) {
  return *std::min_element(runs.begin(), runs.end(),
                           [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--install-mapped")
    return InstallFromMapping(argv[2], argv[3], argv[4]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: setup_unpack_bench\n");
    return 2;
  }
  // Ours is started as this very program (the file the forked copy runs, whatever its path).
  const std::string self = "/proc/self/exe";
  const std::string seven_zip = ov_testing::FindProgram("7z");
  const std::string bsdtar = ov_testing::FindProgram("bsdtar");
  if (seven_zip.empty() || bsdtar.empty()) {
    std::fprintf(stderr, "unpack_bench: needs 7z and bsdtar (p7zip-full, libarchive-tools)\n");
    return 1;
  }
  const ov_testing::TempDir temp;
  const std::string& work = temp.path();
  MakeTree(work + "/tree");
  const std::string archive = work + "/payload.7z";
  const std::string pack = "cd '" + work + "/tree' && '" + seven_zip +
                           "' a -bd -bso0 -bsp0 -t7z -mf=BCJ2 -m0=LZMA2 -mx=3 '" + archive +
                           "' release";
  if (std::system(pack.c_str()) != 0) {
    std::fprintf(stderr, "unpack_bench: packing failed\n");
    return 1;
  }

  std::vector<Run> ours, seven, tar;
  for (int round = 0; round < kRounds; ++round) {
    const std::string target = work + "/out";
    fs::remove_all(target);
    fs::remove_all(work + "/home");
    ours.push_back(Measure({self, "--install-mapped", archive, target, work + "/home"}, work));
    fs::remove_all(target);
    fs::create_directories(target);
    seven.push_back(Measure({seven_zip, "x", "-y", "-bd", "-o" + target, archive}, target));
    fs::remove_all(target);
    fs::create_directories(target);
    tar.push_back(Measure({bsdtar, "-xf", archive}, target));
  }
  // A failed run must not pass for a fast one: no rows, and the benchmark fails.
  const struct {
    const char* what;
    const std::vector<Run>& runs;
  } measured[] = {{"ours", ours}, {"7z x", seven}, {"bsdtar -xf", tar}};
  for (const auto& tool : measured) {
    if (!AllSucceeded(tool.runs)) {
      std::fprintf(stderr, "setup_unpack_bench: a run of %s failed\n", tool.what);
      return 1;
    }
  }
  const Run a = Best(ours), b = Best(seven), c = Best(tar);
  const double faster = std::min(b.seconds, c.seconds);
  constexpr char kBench[] = "setup_unpack_bench";
  char note[160];
  std::snprintf(note, sizeof(note), "payload: %d files, %zu MiB, archive %.1f MiB; best of %d runs",
                kFiles + 1, kTotalBytes >> 20, fs::file_size(archive) / 1048576.0, kRounds);
  ov_bench::PrintNote(kBench, note);
  ov_bench::PrintRow(
      kBench, {"unpack time (s)", ov_bench::Unit::kCost, a.seconds,
               "the faster of 7z x and bsdtar -xf", faster, a.seconds / faster, "ratio <= 1.2"});
  ov_bench::PrintRow(kBench, {"unpack time (s), beside 7z x", ov_bench::Unit::kCost, a.seconds,
                              "7z x", b.seconds, a.seconds / b.seconds, ""});
  ov_bench::PrintRow(kBench, {"unpack time (s), beside bsdtar", ov_bench::Unit::kCost, a.seconds,
                              "bsdtar -xf", c.seconds, a.seconds / c.seconds, ""});
  ov_bench::PrintRow(kBench, {"peak memory (MiB)", ov_bench::Unit::kCost, a.peak_mib, "bsdtar -xf",
                              c.peak_mib, a.peak_mib / c.peak_mib, ""});
  ov_bench::PrintRow(kBench, {"peak memory (MiB), beside 7z x", ov_bench::Unit::kCost, a.peak_mib,
                              "7z x", b.peak_mib, a.peak_mib / b.peak_mib, ""});
  return 0;
}
