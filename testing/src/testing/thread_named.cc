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

}  // namespace ov_testing
