// Shared helpers of the log writer's tests: an injectable clock and file helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "alog_record.h"
#include "alog_util.h"
#include "alogger_appender.h"

namespace alog_test {

// A wall clock and a tick clock the test drives.
class FakeClock {
 public:
  FakeClock(int64_t sec, uint64_t tick_ms) {
    sec_.store(sec);
    tick_.store(tick_ms);
    alog_set_clocks_for_testing(&Wall, &Tick);
  }
  ~FakeClock() { alog_set_clocks_for_testing(nullptr, nullptr); }
  void Set(int64_t sec, uint64_t tick_ms) {
    sec_.store(sec);
    tick_.store(tick_ms);
  }
  void Advance(int64_t sec, uint64_t tick_ms) {
    sec_.fetch_add(sec);
    tick_.fetch_add(tick_ms);
  }

 private:
  static ALogWallTime Wall() { return ALogWallTime{sec_.load(), 250000}; }
  static uint64_t Tick() { return tick_.load(); }
  static inline std::atomic<int64_t> sec_{0};
  static inline std::atomic<uint64_t> tick_{0};
};

// Local noon of the given date, as seconds since 1970.
int64_t LocalNoon(int year, int month, int day);

std::string DayFile(const std::string& folder, const std::string& prefix, int64_t sec);
bool FileExists(const std::string& path);
std::vector<std::string> SplitLines(const std::string& text);
bool StartsWith(const std::string& text, const std::string& prefix);

// The ids of the living threads of this process. A thread that has ended, even one joined, may
// stay listed for a moment, so counts of them are waited for rather than read once.
std::set<std::string> LivingThreads();
// How many of the living threads were not living at `before`.
size_t ThreadsSince(const std::set<std::string>& before);

// Closes any appender a previous test left open and restores the defaults this suite changes.
void ResetLogWriter();

}  // namespace alog_test
