#include "testing/wait.h"

#include <cstdlib>
#include <thread>

namespace ov_testing {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    // A short nap rather than a spin: the thread being waited for may need this core.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

int64_t MillisecondsTaken(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

void EndProcessAfter(std::chrono::milliseconds limit, int status) {
  std::thread([limit, status] {
    std::this_thread::sleep_for(limit);
    std::_Exit(status);
  }).detach();
}

}  // namespace ov_testing
