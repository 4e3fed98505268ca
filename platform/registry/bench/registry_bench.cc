// Reading a registry hive as it grows: a hive of 4,000 and of 40,000 keys (each with one value,
// side by side under one key), read and one value found through RegistryStore::QueryValue, best
// of five rounds (fifty for the small hive). The 40,000-key read is set beside the 4,000-key one
// (the ratio is how the cost grows with the keys: about 10 when reading is linear, about 100 when
// it is quadratic) and beside nlohmann::json::parse of the same text, the ordinary way to read a
// JSON file. Then a hive of keys nested as deep as the reader takes (reading it once copied every
// key's subtree again at each level above it), beside nlohmann::json::parse. Prints its rows for
// scripts/bench.sh.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/report.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/registry/registry_store.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rounds per figure: as many for either size as take about the same time, so that a busy machine
// gets as many chances to leave the small hive alone as the large one.
int RoundsFor(int keys) { return keys >= 40000 ? 5 : 50; }
constexpr char kBench[] = "platform_registry_bench";

std::string HiveText(int keys) {
  std::string text = "{\"keys\": {\"Software\": {\"keys\": {";
  for (int i = 0; i < keys; ++i) {
    text += (i ? ", \"Key" : "\"Key") + std::to_string(i) +
            "\": {\"keys\": {}, \"values\": {\"v\": {\"type\": \"sz\", \"data\": \"value\"}}}";
  }
  return text + "}, \"values\": {}}}, \"values\": {}}\n";
}

// Keys nested `levels` deep, "k" in "k", the innermost holding one value, each key's "keys"
// before its "values" as the store writes them: as deep as the reader takes when `levels` is 1022.
std::string DeepHiveText(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"keys\": {\"k\": ";
  text += "{\"keys\": {}, \"values\": {\"v\": {\"type\": \"sz\", \"data\": \"value\"}}}";
  for (int i = 0; i < levels; ++i) text += "}, \"values\": {}}";
  return text + "\n";
}

template <typename Work>
double BestMs(int rounds, const Work& work) {
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const Clock::time_point start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

struct Figures {
  double query_ms = 0;
  double parse_ms = 0;
};

// Reads `text` as the machine hive and finds the value "v" of `key`, best of `rounds`; then
// nlohmann::json::parse of the same text.
Figures Measure(const std::string& folder, const std::string& text, const std::string& key,
                int rounds) {
  platform::RegistryLocation location;
  location.machine_hive = folder + "/HKLM.json";
  location.user_hive = folder + "/HKCU.json";
  if (!platform::WriteFileAtomically(location.machine_hive, text, 0600)) {
    std::fprintf(stderr, "cannot write %s\n", location.machine_hive.c_str());
    exit(1);
  }
  platform::RegistryStore store(location);
  Figures figures;
  figures.query_ms = BestMs(rounds, [&] {
    if (!store.QueryValue(platform::RegistryRoot::kLocalMachine, key, "v")) {
      std::fprintf(stderr, "value of %s not found\n", key.c_str());
      exit(1);
    }
  });
  figures.parse_ms = BestMs(rounds, [&] {
    if (nlohmann::json::parse(text).empty()) exit(1);
  });
  return figures;
}

}  // namespace

int main() {
  const ov_testing::TempDir temp;
  const std::string& folder = temp.path();
  auto wide = [&](int keys) {
    return Measure(folder, HiveText(keys), "Software\\Key" + std::to_string(keys - 1),
                   RoundsFor(keys));
  };
  wide(4000);  // warm-up, not counted
  const Figures small = wide(4000);
  const Figures large = wide(40000);
  constexpr int kLevels = 1022;
  std::string deepest_key = "k";
  for (int i = 1; i < kLevels; ++i) deepest_key += "\\k";
  const Figures deep = Measure(folder, DeepHiveText(kLevels), deepest_key, RoundsFor(4000));
  const std::string what = "hive read and one value found, 40,000 keys (ms)";
  ov_bench::PrintRow(kBench,
                     {what + "; growth", ov_bench::Unit::kCost, large.query_ms, "4,000 keys",
                      small.query_ms, large.query_ms / small.query_ms, "ratio <= 15"});
  // How the ordinary parser's own time grows on this machine, for the growth row to be read by.
  ov_bench::PrintRow(
      kBench, {"nlohmann::json::parse, 40,000 keys (ms); growth", ov_bench::Unit::kCost,
               large.parse_ms, "4,000 keys", small.parse_ms, large.parse_ms / small.parse_ms, ""});
  ov_bench::PrintRow(kBench, {what, ov_bench::Unit::kCost, large.query_ms, "nlohmann::json::parse",
                              large.parse_ms, large.query_ms / large.parse_ms, "ratio <= 4"});
  ov_bench::PrintRow(kBench, {"hive read and one value found, keys 1,022 levels deep (ms)",
                              ov_bench::Unit::kCost, deep.query_ms, "nlohmann::json::parse",
                              deep.parse_ms, deep.query_ms / deep.parse_ms, "ratio <= 4"});
  return 0;
}
