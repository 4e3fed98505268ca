// Sustained lines per second of the log writer with 1 and 8 producer threads, beside spdlog's
// asynchronous logger writing the same lines to a file. Prints one plain table.
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "alog/alog_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
  double seconds = 0;
  long landed = 0;  // lines found in the files afterwards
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

Result RunAlog(int threads, int lines_per_thread) {
  const auto folder = FreshFolder("alog_" + std::to_string(threads));
  const auto start = Clock::now();
  ALogStream::CreateInstance(folder.string(), "convena", ALOG_LEVEL_INFO);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, lines_per_thread] {
      for (int i = 0; i < lines_per_thread; ++i) {
        ALogStream record;
        record.Init("convena", "bench.cc", 42, nullptr, ALOG_LEVEL_INFO)
            << "thread " << t << " line " << i << " payload " << kPayload << ALOGEnd();
      }
    });
  }
  for (auto& w : workers) w.join();
  ALogStream::ReleaseInstance();  // flushes and closes: everything staged is in the file
  Result result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.landed = CountLines(folder, "payload");
  std::filesystem::remove_all(folder);
  return result;
}

Result RunSpdlog(int threads, int lines_per_thread) {
  const auto folder = FreshFolder("spdlog_" + std::to_string(threads));
  const auto start = Clock::now();
  spdlog::init_thread_pool(8192, 1);
  auto logger =
      spdlog::basic_logger_mt<spdlog::async_factory>("bench", (folder / "spdlog.log").string());
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e[%L][convena][bench.cc:42][%t]:%v");
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, lines_per_thread, &logger] {
      for (int i = 0; i < lines_per_thread; ++i) {
        logger->info("thread {} line {} payload {}", t, i, kPayload);
      }
    });
  }
  for (auto& w : workers) w.join();
  logger.reset();
  spdlog::shutdown();  // drains the queue and closes the file
  Result result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.landed = CountLines(folder, "payload");
  std::filesystem::remove_all(folder);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 400000;
  std::printf("%-34s %14s %14s %8s\n", "measured (lines per second)", "alog", "spdlog async",
              "ratio");
  for (int threads : {1, 8}) {
    const int per_thread = static_cast<int>(total / threads);
    const long offered = static_cast<long>(per_thread) * threads;
    const Result ours = RunAlog(threads, per_thread);
    const Result reference = RunSpdlog(threads, per_thread);
    const double ours_rate = offered / ours.seconds;
    const double reference_rate = offered / reference.seconds;
    char label[64];
    std::snprintf(label, sizeof(label), "%d thread(s), %ld lines offered", threads, offered);
    std::printf("%-34s %14.0f %14.0f %8.2f\n", label, ours_rate, reference_rate,
                ours_rate / reference_rate);
    std::snprintf(label, sizeof(label), "%d thread(s), lines landed", threads);
    std::printf("%-34s %14ld %14ld %8.2f\n", label, ours.landed, reference.landed,
                reference.landed ? static_cast<double>(ours.landed) / reference.landed : 0.0);
  }
  return 0;
}
