/*
 * Gives the log writer's tests plain functions for dates, paths, text and thread counts, and puts
 * the writer's test settings back between tests. Thread counting works by difference: a test keeps
 * one set of ids from /proc/self/task, and a later call lists the tasks again and counts the ids
 * missing from that set.
 */
#include "test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "alog/alog_stream.h"

namespace alog_test {

int64_t LocalNoon(int year, int month, int day) {
  // mktime takes years from 1900 and months from 0, so 5 March 2026 goes in as 126, 2, 5; -1
  // leaves it to mktime whether daylight saving applies.
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

std::string DayFile(const std::string& folder, const std::string& prefix, int64_t sec) {
  return AloggerAppender::MakeLogFileName(sec, folder, prefix, "log");
}

std::set<std::string> LivingThreads() {
  // The process's first thread brings ThreadSanitizer's own along: let it come before any count.
  static const bool kSanitizerThreadStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)kSanitizerThreadStarted;
  std::set<std::string> ids;
  DIR* dir = opendir("/proc/self/task");
  // When opendir fails, the loop is not entered and the set stays empty.
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    if (entry->d_name[0] != '.') ids.insert(entry->d_name);
  }
  if (dir) closedir(dir);
  return ids;
}

size_t ThreadsSince(const std::set<std::string>& before) {
  size_t added = 0;
  for (const std::string& id : LivingThreads()) added += before.count(id) == 0 ? 1 : 0;
  return added;
}

bool FileExists(const std::string& path) {
  // lstat looks at a link itself, so a symbolic link counts as existing even if its target is
  // gone.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// An empty line is kept and a final newline adds none: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void ResetLogWriter() {
  if (ALogStream::GetInstance() != nullptr) ALogStream::ReleaseInstance();
  alog_appender_close();
  alog_cancel_sweeps_for_testing();
  alog_set_clocks_for_testing(nullptr, nullptr);
  alog_set_inside_write_for_testing(nullptr);
  alog_set_before_batch_write_for_testing(nullptr);
  alog_set_writer_woken_for_testing(nullptr);
  alog_set_room_wait_for_testing(AloggerAppender::kRoomWaitMs);
  alog_set_sweep_delay_for_testing(120000);
}

}  // namespace alog_test
