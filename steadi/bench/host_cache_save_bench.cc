// What saving the HTTP-DNS host cache costs after each answer. A cache of 10 to 100,000 hosts
// takes one answer for a new host and writes its file (the save that runs on the querying road),
// beside one open, `write` and close of the same bytes into a file of the same folder. Median of
// the rounds of one run. Goal: a save within 2 times the bare write. Prints its rows for
// scripts/bench.sh.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/report.h"
#include "common/file_write.h"
#include "http_agent/http_dns/http_dns_host_cache.h"
#include "platform/fsutil/regular_file.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kNow = 1700000000000;
constexpr int kRounds = 15;
constexpr char kBench[] = "steadi_host_cache_save_bench";

std::string HostName(int i) {
  char name[32];
  std::snprintf(name, sizeof(name), "h%06d.bench.test", i);
  return name;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One open, write and close of `text` over the file at `path`; negative when it failed.
double BareWriteMs(const std::string& path, const std::string& text) {
  const Clock::time_point start = Clock::now();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = fd >= 0 && common::WriteAll(fd, text.data(), text.size());
  if (fd >= 0 && close(fd) != 0) return -1;
  return written ? MsSince(start) : -1;
}

// Names on stderr what failed; the row is then not printed.
bool Failed(const std::string& what) {
  ov_bench::CannotMeasure(kBench, what);
  return false;
}

// Prints the row of a cache of `hosts` hosts; false, said on stderr, when a save or the bare write
// failed.
bool Measure(const std::string& folder, int hosts) {
  const std::string path = folder + "/http_dns_cache.data";
  const std::string peer_path = folder + "/peer.data";
  ov_steadi::HttpDNSHostCache cache;
  for (int i = 0; i < hosts; ++i) {
    cache.InsertHostEntry(HostName(i), kNow, 600000, {"10.0.0.1", "10.0.0.2"}, {"[2001:db8::1]"},
                          false);
  }
  // The first save after a restart makes every member text once.
  if (!cache.Save(path)) return Failed("the first save failed");
  std::vector<double> ours;
  std::vector<double> peer;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    cache.InsertHostEntry(HostName(hosts + round), kNow, 600000, {"10.0.0.3"}, {}, false);
    const bool saved = cache.Save(path);
    ours.push_back(MsSince(start));
    std::string text;
    if (!saved || !platform::ReadRegularFile(path, size_t{1} << 30, &text))
      return Failed("a save failed or its file could not be read");
    const double bare = BareWriteMs(peer_path, text);
    if (bare < 0) return Failed("the bare write failed");
    peer.push_back(bare);
  }
  ov_bench::Row row;
  row.measured = "host cache save after an answer, " + std::to_string(hosts) + " hosts (ms)";
  row.unit = ov_bench::Unit::kCost;
  row.ours = ov_bench::Median(ours);
  row.peer = "one write of the same bytes";
  row.peer_value = ov_bench::Median(peer);
  row.ratio = row.ours / row.peer_value;
  row.goal = "ratio <= 2";
  ov_bench::PrintRow(kBench, row);
  return true;
}

}  // namespace

int main() {
  const ov_testing::TempDir folder;
  for (int hosts : {10, 10000, 30000, 100000}) {
    if (!Measure(folder.path(), hosts)) return 1;
  }
  return 0;
}
