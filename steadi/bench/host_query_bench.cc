// What a cached host-address query costs the host. QueryHostIP for hosts that are fresh in the
// HTTP-DNS cache, from 1 and 8 threads: p50/p99 latency and queries per second, beside a bare
// mutex-guarded std::unordered_map lookup of the same names. Prints its rows for scripts/bench.sh.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/report.h"
#include "environment/environment_config.h"
#include "http_agent/logic/http_agent.h"
#include "http_agent/logic/multiple_url_http_request_helper.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHosts = 64;
constexpr int kQueriesPerThread = 20000;

struct Figures {
  double p50_us = 0;
  double p99_us = 0;
  double qps = 0;
};

std::string HostName(int i) { return "host" + std::to_string(i) + ".bench"; }

// Whether the agent answers every host from its cache, which is what the rows measure.
bool EveryHostAnswered(ov_steadi::HttpAgent* agent) {
  for (int i = 0; i < kHosts; ++i) {
    std::string result;
    // The first host without an answer ends the check, so true means that all 64 names were found.
    if (!agent->QueryHostIP(HostName(i), 0, result, 0)) return false;
  }
  return true;
}

// Runs `query` kQueriesPerThread times on each of `threads` threads and pools the single latencies
// into one set of figures. `query` is shared by the threads and called at the same time, so it
// must do its own locking.
template <typename Query>
Figures Measure(int threads, const Query& query) {
  // Each worker writes to its own inner vector and the outer one never grows during the run, so no
  // lock disturbs the timing.
  std::vector<std::vector<double>> latencies(threads);
  // Holds the workers back until all of them exist; otherwise the first ones would run part of
  // their queries without contention.
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // Room for every sample is made up front, so that no push_back reallocates between two
      // queries.
      latencies[t].reserve(kQueriesPerThread);
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kQueriesPerThread; ++i) {
        // The name is built before the clock is read, so the latency leaves it out. The offset t
        // keeps threads from walking the same names in step: thread 3 begins at host 3, and its
        // query 62 asks for (62 + 3) % 64 = 1.
        const std::string host = HostName((i + t) % kHosts);
        const Clock::time_point start = Clock::now();
        query(host);
        latencies[t].push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    });
  }
  // Read before the workers are released, so no query can run outside the measured span, which
  // lasts until the last worker is joined.
  const Clock::time_point start = Clock::now();
  go = true;
  for (std::thread& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  // The joins above make the workers' samples visible here and leave the vectors without a writer.
  for (const auto& each : latencies) all.insert(all.end(), each.begin(), each.end());
  std::sort(all.begin(), all.end());
  Figures figures;
  // Indexes into the sorted samples: 8 threads give 160000 of them, so p50 is element 80000 and
  // p99 element 158400.
  figures.p50_us = all[all.size() / 2];
  figures.p99_us = all[all.size() * 99 / 100];
  // The span also covers building names and reading the clock, so this is lower than the latencies
  // alone suggest. The bare map carries the same extra work.
  figures.qps = all.size() / seconds;
  return figures;
}

}  // namespace

int main() {
  using namespace ov_steadi;
  _OVSteadiEnvironmentSettings settings{};
  settings.http_dns_switch = 1;
  auto config = std::make_shared<_EnvironmentConfig>();
  config->ImportSettings(settings);  // no directory: caches in memory only
  auto agent = std::make_shared<HttpAgent>();
  agent->SetConfig(config);
  agent->Start();
  auto manager = agent->http_dns_service()->manager();
  std::unordered_map<std::string, std::vector<std::string>> bare;
  std::mutex bare_mutex;
  const int64_t now = SteadiNowMs();
  for (int i = 0; i < kHosts; ++i) {
    manager->host_cache().InsertHostEntry(HostName(i), now, 3600000, {"10.0.0.1"}, {"[::1]"},
                                          false);
    // The bare map gets the same names with two addresses each, so both sides look up equal keys.
    bare[HostName(i)] = {"10.0.0.1", "[::1]"};
  }
  constexpr char kBench[] = "steadi_host_query_bench";
  // Checked ahead of the timing because the measured lambda drops QueryHostIP's result: a miss
  // there would be timed like a hit.
  if (!EveryHostAnswered(agent.get()))
    return ov_bench::CannotMeasure(kBench, "QueryHostIP found no fresh answer for a cached host");
  ov_bench::PrintNote(kBench, std::to_string(kQueriesPerThread) + " queries per thread over " +
                                  std::to_string(kHosts) + " hosts");
  for (int threads : {1, 8}) {
    const Figures ours = Measure(threads, [&agent](const std::string& host) {
      std::string result;
      agent->QueryHostIP(host, 0, result);
    });
    const Figures reference = Measure(threads, [&](const std::string& host) {
      // The map is no longer changed at this point; the lock is taken because its cost belongs to
      // the reference.
      std::lock_guard<std::mutex> lock(bare_mutex);
      auto found = bare.find(host);
      // The volatile store keeps the compiler from dropping a lookup whose result nobody uses.
      volatile size_t size = found == bare.end() ? 0 : found->second.size();
      (void)size;
    });
    const std::string label =
        std::string("QueryHostIP, ") + (threads == 1 ? "1 thread" : "8 threads");
    // A clock too coarse to time a bare lookup leaves no figure to set ours beside.
    if (reference.p50_us <= 0)
      return ov_bench::CannotMeasure(kBench, label + ": the clock did not resolve a bare lookup");
    ov_bench::PrintRow(kBench, {label + ": p50 (us)", ov_bench::Unit::kCost, ours.p50_us,
                                "bare map", reference.p50_us, ours.p50_us / reference.p50_us, ""});
    ov_bench::PrintRow(kBench,
                       {label + ": p99 (us)", ov_bench::Unit::kCost, ours.p99_us, "bare map",
                        reference.p99_us, ours.p99_us / reference.p99_us, "ratio <= 3"});
    // Here the peer is a fixed 50 microseconds instead of the map: a p99 of 40 gives 40 / 50 = 0.8
    // and meets the goal.
    ov_bench::PrintRow(kBench, {label + ": p99 (us) against its limit", ov_bench::Unit::kCost,
                                ours.p99_us, "limit", 50, ours.p99_us / 50, "ratio <= 1"});
    ov_bench::PrintRow(
        kBench, {label + ": queries per second (ratio of times)", ov_bench::Unit::kRate, ours.qps,
                 "bare map", reference.qps, ov_bench::RatioOfTimes(ours.qps, reference.qps), ""});
  }
  // Asked while the agent still runs, and reported after Stop so that the agent is stopped on the
  // failing path too.
  const bool still_answered = EveryHostAnswered(agent.get());
  agent->Stop();
  if (!still_answered) {
    return ov_bench::CannotMeasure(kBench,
                                   "a cached host's answer went stale while it was measured");
  }
  return 0;
}
