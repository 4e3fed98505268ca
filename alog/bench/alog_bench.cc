// The log writer beside spdlog's synchronous logger and its asynchronous logger (queue full:
// block, or overrun the oldest line), writing the same lines with the same pattern to a file.
// Counts lines by what lands in the files: a writer that drops lines under load gets no credit
// for offering them. Floods from 1 and 8 producer threads, and paced runs that offer a fixed rate
// and report the rate they held and what was lost. Prints its rows for scripts/bench.sh.
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alog/alog_stream.h"
#include "bench/report.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Writer { kAlog, kSpdlogSync, kSpdlogBlock, kSpdlogOverrun };
constexpr Writer kWriters[] = {Writer::kAlog, Writer::kSpdlogSync, Writer::kSpdlogBlock,
                               Writer::kSpdlogOverrun};
constexpr size_t kSpdlogQueue = 8192;  // spdlog's default queue length

struct Result {
  long offered = 0;
  long landed = 0;              // lines found in the files afterwards
  double seconds = 0;           // to the last line in the files
  double handover_seconds = 0;  // to the last line handed over
  long lost() const { return offered - landed; }
  double landed_per_second() const { return seconds > 0 ? landed / seconds : 0; }
  double offered_per_second() const {
    return handover_seconds > 0 ? offered / handover_seconds : 0;
  }
};

long CountLines(const std::filesystem::path& folder, const std::string& needle) {
  long count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(needle) != std::string::npos) ++count;
    }
  }
  return count;
}

const std::string kPayload(40, 'p');

// Offers `lines` lines from the calling thread. With a rate, the lines are paced in ticks of one
// millisecond, as a program's lines come in bursts: each tick offers the lines due by then and the
// producer sleeps until the next (a producer that falls behind offers at once, so a slow writer is
// not paced for free). Returns when the last line was handed over.
using LineFunction = std::function<void(int thread, int line)>;
constexpr auto kPaceTick = std::chrono::milliseconds(1);

Clock::time_point Produce(const LineFunction& line, int thread, int lines, double rate,
                          Clock::time_point start) {
  int i = 0;
  while (i < lines) {
    int due = lines;
    if (rate > 0) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      due = std::min(lines, static_cast<int>(elapsed * rate) + 1);
    }
    for (; i < due; ++i) line(thread, i);
    if (i < lines) {
      const auto next = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(i / rate));
      std::this_thread::sleep_until(std::max(next, Clock::now() + kPaceTick / 2));
    }
  }
  return Clock::now();
}

// Runs `threads` producers of `lines_per_thread` lines each (at `rate_per_thread` lines per
// second when positive) through `line`, then `finish`, which must leave everything in the files.
Result Run(const std::filesystem::path& folder, int threads, int lines_per_thread,
           double rate_per_thread, const LineFunction& line, const std::function<void()>& finish) {
  Result result;
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  std::vector<Clock::time_point> handed_over(threads, start);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back(
        [&, t] { handed_over[t] = Produce(line, t, lines_per_thread, rate_per_thread, start); });
  }
  for (auto& w : workers) w.join();
  const Clock::time_point last = *std::max_element(handed_over.begin(), handed_over.end());
  finish();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.handover_seconds = std::chrono::duration<double>(last - start).count();
  result.offered = static_cast<long>(lines_per_thread) * threads;
  result.landed = CountLines(folder, "payload");
  return result;
}

Result RunAlog(int threads, int lines_per_thread, double rate) {
  const ov_testing::TempDir temp;
  const std::filesystem::path folder = temp.path();
  ALogStream::CreateInstance(folder.string(), "convena", ALOG_LEVEL_INFO);
  const Result result = Run(
      folder, threads, lines_per_thread, rate,
      [](int t, int i) {
        ALogStream record;
        record.Init("convena", "bench.cc", 42, nullptr, ALOG_LEVEL_INFO)
            << "thread " << t << " line " << i << " payload " << kPayload << ALOGEnd();
      },
      [] { ALogStream::ReleaseInstance(); });  // flushes and closes
  return result;
}

std::shared_ptr<spdlog::logger> MakeSpdlog(Writer writer, const std::filesystem::path& file) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), true);
  std::shared_ptr<spdlog::logger> logger;
  if (writer == Writer::kSpdlogSync) {
    logger = std::make_shared<spdlog::logger>("bench", sink);
  } else {
    spdlog::init_thread_pool(kSpdlogQueue, 1);
    const auto policy = writer == Writer::kSpdlogBlock
                            ? spdlog::async_overflow_policy::block
                            : spdlog::async_overflow_policy::overrun_oldest;
    logger = std::make_shared<spdlog::async_logger>("bench", sink, spdlog::thread_pool(), policy);
  }
  // The log writer's line: "2026-12-14 10:00:00.123[I][convena][bench.cc:42][tid]:text".
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e[%L][convena][bench.cc:42][%t]:%v");
  return logger;
}

Result RunSpdlog(Writer writer, int threads, int lines_per_thread, double rate) {
  const ov_testing::TempDir temp;
  const std::filesystem::path folder = temp.path();
  std::shared_ptr<spdlog::logger> logger = MakeSpdlog(writer, folder / "spdlog.log");
  const Result result = Run(
      folder, threads, lines_per_thread, rate,
      [&logger](int t, int i) { logger->info("thread {} line {} payload {}", t, i, kPayload); },
      [&logger] {
        logger->flush();
        logger.reset();
        spdlog::shutdown();  // drains the queue and closes the file
      });
  return result;
}

Result RunWriter(Writer writer, int threads, int lines_per_thread, double rate) {
  return writer == Writer::kAlog ? RunAlog(threads, lines_per_thread, rate)
                                 : RunSpdlog(writer, threads, lines_per_thread, rate);
}

constexpr char kBench[] = "alog_bench";

}  // namespace

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 400000;
  const double pace_seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  if (total <= 0 || pace_seconds <= 0) {
    std::fprintf(stderr, "usage: alog_bench [flood lines (400000) [seconds of a paced run (1)]]\n");
    return 2;
  }
  using ov_bench::Row;
  for (int threads : {1, 8}) {
    const int per_thread = static_cast<int>(total / threads);
    Result results[4];
    for (size_t w = 0; w < 4; ++w) results[w] = RunWriter(kWriters[w], threads, per_thread, 0);
    const Result& ours = results[0];
    const Result& sync = results[1];
    const std::string flood = "flood of " + std::to_string(ours.offered) + " lines, " +
                              std::to_string(threads) + (threads == 1 ? " thread" : " threads");
    // Goals: at least spdlog sync's rate from 1 thread, at least 0.8 of it from 8.
    ov_bench::PrintRow(
        kBench, Row{flood + ": lines landed per second (ratio of times)", ov_bench::Unit::kRate,
                    ours.landed_per_second(), "spdlog sync", sync.landed_per_second(),
                    ov_bench::RatioOfTimes(ours.landed_per_second(), sync.landed_per_second()),
                    threads == 1 ? "ratio <= 1" : "ratio <= 1.25"});
    ov_bench::PrintRow(
        kBench,
        Row{flood + ": lines landed per second, beside async (ratio of times)",
            ov_bench::Unit::kRate, ours.landed_per_second(), "spdlog async, blocking",
            results[2].landed_per_second(),
            ov_bench::RatioOfTimes(ours.landed_per_second(), results[2].landed_per_second()), ""});
    ov_bench::PrintRow(kBench, Row{flood + ": lines lost", ov_bench::Unit::kCost,
                                   static_cast<double>(ours.lost()), "spdlog async, overrunning",
                                   static_cast<double>(results[3].lost()), ov_bench::kNoRatio, ""});
  }

  struct Pace {
    int threads;
    double total_rate;
  };
  for (const Pace pace : {Pace{1, 500000}, Pace{8, 200000}}) {
    const int per_thread = static_cast<int>(pace.total_rate * pace_seconds / pace.threads);
    const double per_thread_rate = pace.total_rate / pace.threads;
    const Result ours = RunWriter(Writer::kAlog, pace.threads, per_thread, per_thread_rate);
    const Result sync = RunWriter(Writer::kSpdlogSync, pace.threads, per_thread, per_thread_rate);
    char label[96];
    std::snprintf(label, sizeof(label), "paced %.0f lines/s, %d %s", pace.total_rate, pace.threads,
                  pace.threads == 1 ? "thread" : "threads");
    const std::string paced = label;
    // Goal: the asked rate held within 2 %.
    ov_bench::PrintRow(
        kBench,
        Row{paced + ": lines/s handed over (ratio of times to the asked rate)",
            ov_bench::Unit::kRate, ours.offered_per_second(), "asked", pace.total_rate,
            ov_bench::RatioOfTimes(ours.offered_per_second(), pace.total_rate), "ratio <= 1.02"});
    ov_bench::PrintRow(
        kBench,
        Row{paced + ": lines lost", ov_bench::Unit::kCost, static_cast<double>(ours.lost()),
            "spdlog sync", static_cast<double>(sync.lost()), ov_bench::kNoRatio, "ours == 0"});
    ov_bench::PrintRow(
        kBench, Row{paced + ", spdlog sync: lines/s handed over (ratio of times to the asked rate)",
                    ov_bench::Unit::kRate, sync.offered_per_second(), "asked", pace.total_rate,
                    ov_bench::RatioOfTimes(sync.offered_per_second(), pace.total_rate), ""});
  }
  return 0;
}
