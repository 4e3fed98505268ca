// The rows a benchmark prints: one line per figure, which scripts/bench.sh gathers over several
// runs into min / median / max beside the peer's figure, the ratio and the goal.
//
// Every row sets our figure beside its peer's: the same work done the ordinary best way (spdlog,
// curl multi, bare cairo and pango, ...) measured in the same run. The ratio is what the goal
// reads, and on every row it reads one way: above 1 means ours is slower or worse. Which way it is
// taken follows from the row's unit, which the row states and prints: for a cost (a time, a size
// or a count of something unwanted) it is ours over the peer's; for a rate it is the peer's over
// ours (RatioOfTimes). scripts/bench.sh checks the ratio against the figures by that unit.
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace ov_bench {

constexpr double kNoRatio = std::numeric_limits<double>::quiet_NaN();

// What a row's figures are; a row that leaves it unstated is refused by scripts/bench.sh.
enum class Unit {
  kUnstated,
  kCost,  // a time, a size or a count of something unwanted: less is better ("cost")
  kRate,  // work done per second: more is better ("rate")
};

struct Row {
  std::string measured;  // what, with its unit in words
  Unit unit = Unit::kUnstated;
  double ours = 0;
  std::string peer;  // the peer's name
  double peer_value = 0;
  double ratio = kNoRatio;
  // What the row is held to: "ratio <= 1.1" (the ratio reading one way, an upper bound is the
  // goal), "ours <= 50", "ours == 0"; empty for none.
  std::string goal;
};

// Prints the row as
//   row | <bench> | <measured> | <cost or rate> | <ours> | <peer> | <peer value> | <ratio or ->
//     | <goal or ->
// (one line; "-" for an unstated unit).
void PrintRow(const std::string& bench, const Row& row);
// Prints a line of context (counts, conditions) as "note | <bench> | <text>".
void PrintNote(const std::string& bench, const std::string& text);

// Says on stderr, as "<bench>: <why>", what the benchmark could not measure, and returns the exit
// status a benchmark then ends with (1): a run that cannot measure one of its goals fails rather
// than print its table without that goal's row, or with a figure of something else.
int CannotMeasure(const std::string& bench, const std::string& why);

// Two rates set beside each other as their times are: the peer's rate over ours, so that above 1
// means ours is slower, as on every other row.
double RatioOfTimes(double ours_per_second, double peer_per_second);

// The median of three or more figures (the middle one; the mean of the middle two when even).
double Median(std::vector<double> values);

}  // namespace ov_bench
