// What reading an answer and a cache file costs as they grow. Json11Parse of an HTTP-DNS domain
// answer and of the host cache file the component writes, for 10, 10,000 and 100,000 hosts,
// beside nlohmann::json::parse of the same text (no callback). Best of five rounds, each parsing
// the text enough times to take a measurable while. Goal: a 100,000-host answer in under a
// second. Prints its rows for scripts/bench.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/report.h"
#include "http_agent/http_dns/http_dns_host_cache.h"
#include "ov_base/file_access.h"
#include "ov_base/json11_format.h"
#include "ov_base/json_cache_store.h"
#include "ov_base/json_text_limit.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr char kBench[] = "steadi_json_reader_bench";

std::string HostName(int i) {
  char name[32];
  std::snprintf(name, sizeof(name), "h%06d.bench.test", i);
  return name;
}

// As the HTTP-DNS server answers a query for `hosts` names: two IPv4 and one IPv6 address each.
std::string DomainAnswer(int hosts) {
  nlohmann::json data = nlohmann::json::object();
  for (int i = 0; i < hosts; ++i) {
    data[HostName(i)] = {{"ip", {"10.0.0.1", "10.0.0.2"}}, {"ipv6", {"2001:db8::1"}}, {"ttl", 600}};
  }
  return ov_base::Json11Dump({{"code", 200}, {"data", data}});
}

// The host cache file that the component writes after such an answer.
std::string HostCacheFile(int hosts) {
  const ov_testing::TempDir folder;
  const std::string path = folder.Child("http_dns_cache.data");
  ov_steadi::HttpDNSHostCache cache;
  for (int i = 0; i < hosts; ++i) {
    cache.InsertHostEntry(HostName(i), 1700000000000, 600000, {"10.0.0.1", "10.0.0.2"},
                          {"[2001:db8::1]"}, false);
  }
  cache.Save(path);
  std::string text;
  ov_base::ReadFileToString(path, text);
  return text;
}

// Milliseconds per parse, best of the rounds.
template <typename Parse>
double BestMs(const std::string& text, int repeats, const Parse& parse) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < repeats; ++i) parse(text);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    best = std::min(best, ms / repeats);
  }
  return best;
}

}  // namespace

int main() {
  ov_bench::PrintNote(kBench, "best of " + std::to_string(kRounds) +
                                  " rounds; JSON texts read up to " +
                                  std::to_string(ov_base::kMaxJsonTextBytes) + " bytes");
  for (int hosts : {10, 10000, 100000}) {
    const int repeats = std::max(1, 200000 / hosts);
    for (bool answer : {true, false}) {
      const std::string text = answer ? DomainAnswer(hosts) : HostCacheFile(hosts);
      const double ours = BestMs(text, repeats, [](const std::string& t) {
        nlohmann::json value;
        if (!ov_base::Json11Parse(t, value)) std::abort();
      });
      const double reference = BestMs(text, repeats, [](const std::string& t) {
        if (nlohmann::json::parse(t, nullptr, false).is_discarded()) std::abort();
      });
      char what[96];
      std::snprintf(what, sizeof(what), "%s, %d hosts, %zu bytes (ms per parse)",
                    answer ? "domain answer" : "host cache file", hosts, text.size());
      ov_bench::PrintRow(kBench, {what, ov_bench::Unit::kCost, ours, "nlohmann::json::parse",
                                  reference, ours / reference, ""});
      if (answer && hosts == 100000) {
        ov_bench::PrintRow(
            kBench, {"domain answer, 100,000 hosts, against its limit (ms)", ov_bench::Unit::kCost,
                     ours, "limit", 1000, ours / 1000, "ratio <= 1"});
      }
    }
  }
  return 0;
}
