// The log writer beside spdlog's synchronous logger and its asynchronous logger (queue full:
// block, or overrun the oldest line), writing the same lines with the same pattern to a file.
// Counts lines by what lands in the files: a writer that drops lines under load gets no credit
// for offering them. Flood runs at 1, 4 and 8 producer threads, and paced runs that offer a fixed
// rate and report what was lost. Prints one plain table.
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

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

namespace {

using Clock = std::chrono::steady_clock;

enum class Writer { kAlog, kSpdlogSync, kSpdlogBlock, kSpdlogOverrun };
constexpr Writer kWriters[] = {Writer::kAlog, Writer::kSpdlogSync, Writer::kSpdlogBlock,
                               Writer::kSpdlogOverrun};
constexpr size_t kSpdlogQueue = 8192;  // spdlog's default queue length

struct Result {
  long offered = 0;
  long landed = 0;  // lines found in the files afterwards
  double seconds = 0;
  long lost() const { return offered - landed; }
  double landed_per_second() const { return seconds > 0 ? landed / seconds : 0; }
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

std::filesystem::path FreshFolder(const std::string& name) {
  const char* tmp = getenv("TMPDIR");
  std::filesystem::path folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                                 ("alog_bench_" + std::to_string(getpid()) + "_" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

const std::string kPayload(40, 'p');

// Offers `lines` lines from the calling thread; with a rate, line i not before start + i / rate
// (a producer that falls behind offers at once, so a slow writer is not paced for free).
using LineFunction = std::function<void(int thread, int line)>;
void Produce(const LineFunction& line, int thread, int lines, double rate,
             Clock::time_point start) {
  for (int i = 0; i < lines; ++i) {
    if (rate > 0) {
      const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(i / rate));
      while (Clock::now() < due) {
      }
    }
    line(thread, i);
  }
}

// Runs `threads` producers of `lines_per_thread` lines each (at `rate_per_thread` lines per
// second when positive) through `line`, then `finish`, which must leave everything in the files.
Result Run(const std::filesystem::path& folder, int threads, int lines_per_thread,
           double rate_per_thread, const LineFunction& line, const std::function<void()>& finish) {
  Result result;
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back(Produce, std::cref(line), t, lines_per_thread, rate_per_thread, start);
  }
  for (auto& w : workers) w.join();
  finish();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.offered = static_cast<long>(lines_per_thread) * threads;
  result.landed = CountLines(folder, "payload");
  return result;
}

Result RunAlog(int threads, int lines_per_thread, double rate) {
  const auto folder = FreshFolder("alog");
  ALogStream::CreateInstance(folder.string(), "convena", ALOG_LEVEL_INFO);
  const Result result = Run(
      folder, threads, lines_per_thread, rate,
      [](int t, int i) {
        ALogStream record;
        record.Init("convena", "bench.cc", 42, nullptr, ALOG_LEVEL_INFO)
            << "thread " << t << " line " << i << " payload " << kPayload << ALOGEnd();
      },
      [] { ALogStream::ReleaseInstance(); });  // flushes and closes
  std::filesystem::remove_all(folder);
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
  const auto folder = FreshFolder("spdlog");
  std::shared_ptr<spdlog::logger> logger = MakeSpdlog(writer, folder / "spdlog.log");
  const Result result = Run(
      folder, threads, lines_per_thread, rate,
      [&logger](int t, int i) { logger->info("thread {} line {} payload {}", t, i, kPayload); },
      [&logger] {
        logger->flush();
        logger.reset();
        spdlog::shutdown();  // drains the queue and closes the file
      });
  std::filesystem::remove_all(folder);
  return result;
}

Result RunWriter(Writer writer, int threads, int lines_per_thread, double rate) {
  return writer == Writer::kAlog ? RunAlog(threads, lines_per_thread, rate)
                                 : RunSpdlog(writer, threads, lines_per_thread, rate);
}

// With `ratio`, the last column is alog's figure over spdlog sync's.
void PrintRow(const std::string& label, const double (&values)[4], const char* format, bool ratio) {
  std::printf("%-44s", label.c_str());
  for (double v : values) std::printf(format, v);
  if (ratio && values[1] > 0) {
    std::printf(" %10.2f\n", values[0] / values[1]);
  } else {
    std::printf(" %10s\n", "-");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 400000;
  const double pace_seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
  std::printf("%-44s %12s %12s %12s %12s %10s\n", "measured", "alog", "spdlog sync", "async block",
              "async overrun", "alog/sync");

  for (int threads : {1, 4, 8}) {
    const int per_thread = static_cast<int>(total / threads);
    Result results[4];
    for (size_t w = 0; w < 4; ++w) results[w] = RunWriter(kWriters[w], threads, per_thread, 0);
    double rate[4], lost[4];
    for (size_t w = 0; w < 4; ++w) {
      rate[w] = results[w].landed_per_second();
      lost[w] = static_cast<double>(results[w].lost());
    }
    const std::string flood = "flood " + std::to_string(threads) + " thread(s), " +
                              std::to_string(results[0].offered) + " lines: ";
    PrintRow(flood + "landed/s", rate, " %12.0f", true);
    PrintRow(flood + "lost", lost, " %12.0f", false);
  }

  struct Pace {
    int threads;
    double total_rate;
  };
  for (const Pace pace : {Pace{1, 500000}, Pace{8, 200000}}) {
    const int per_thread = static_cast<int>(pace.total_rate * pace_seconds / pace.threads);
    const double per_thread_rate = pace.total_rate / pace.threads;
    double lost[4], seconds[4];
    long offered = 0;
    for (size_t w = 0; w < 4; ++w) {
      const Result r = RunWriter(kWriters[w], pace.threads, per_thread, per_thread_rate);
      lost[w] = static_cast<double>(r.lost());
      seconds[w] = r.seconds;
      offered = r.offered;
    }
    char label[96];
    std::snprintf(label, sizeof(label), "paced %.0f/s, %d thread(s), %ld lines: ", pace.total_rate,
                  pace.threads, offered);
    PrintRow(std::string(label) + "lost", lost, " %12.0f", false);
    PrintRow(std::string(label) + "seconds", seconds, " %12.3f", false);
  }
  return 0;
}
