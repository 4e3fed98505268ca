/*
 * Answers questions about this process's threads from /proc/self/task, which holds one folder per
 * thread id. Each answer is a snapshot that may be outdated at once.
 */
#include "testing/thread_named.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace ov_testing {

pid_t ThreadNamed(const std::string& name) {
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::string comm;
    std::ifstream(task.path() / "comm") >> comm;
    if (comm == name) return static_cast<pid_t>(std::atol(task.path().filename().c_str()));
  }
  return 0;
}

bool ThreadBlockedIn(pid_t id, long call) {
  // "running" while it runs, else the call's number first.
  std::string number;
  std::ifstream("/proc/self/task/" + std::to_string(id) + "/syscall") >> number;
  // An empty read, as for a thread already gone, must not reach atol: it would give 0, which is
  // read's number on x86-64.
  return !number.empty() && number != "running" && std::atol(number.c_str()) == call;
}

bool ThreadAlive(pid_t id) {
  std::error_code ignored;
  return std::filesystem::exists("/proc/self/task/" + std::to_string(id), ignored);
}

}  // namespace ov_testing
