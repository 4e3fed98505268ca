/*
 * Prints a benchmark's results on stdout as bar-separated lines and supplies the arithmetic that
 * fills them. Text fields pass through one cleaner so that a bar inside them cannot shift the
 * columns, and each printed line is flushed at once, so finished rows are out even if the run dies
 * later.
 */
#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ov_bench {
namespace {

// A row's fields are separated by " | ": a text may not carry the bar.
std::string Field(std::string text) {
  std::replace(text.begin(), text.end(), '|', '/');
  return text.empty() ? "-" : text;
}

}  // namespace

void PrintRow(const std::string& bench, const Row& row) {
  char ratio[32] = "-";
  // NaN, the default ratio, leaves the dash in place; it equals nothing, itself included, so only
  // isnan can find it.
  if (!std::isnan(row.ratio)) std::snprintf(ratio, sizeof(ratio), "%.6g", row.ratio);
  const char* unit = row.unit == Unit::kCost ? "cost" : row.unit == Unit::kRate ? "rate" : "-";
  std::printf("row | %s | %s | %s | %.6g | %s | %.6g | %s | %s\n", Field(bench).c_str(),
              Field(row.measured).c_str(), unit, row.ours, Field(row.peer).c_str(), row.peer_value,
              ratio, Field(row.goal).c_str());
  std::fflush(stdout);
}

void PrintNote(const std::string& bench, const std::string& text) {
  std::printf("note | %s | %s\n", Field(bench).c_str(), Field(text).c_str());
  std::fflush(stdout);
}

int CannotMeasure(const std::string& bench, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", bench.c_str(), why.c_str());
  return 1;
}

double RatioOfTimes(double ours_per_second, double peer_per_second) {
  return peer_per_second / ours_per_second;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  // Sorted values 1, 2, 3, 4 give middle = 2, so the result is (2 + 3) / 2 = 2.5.
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace ov_bench
