// ovhost's record of its steps: which failed and why, for the closing lines and the exit status,
// and the stop signal that ends every wait of a meeting step once the meeting can no longer
// answer (its server connection was lost, or it ended).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ovhost {

class Outcome {
 public:
  // `probe` tells why the server cannot be reached ("connection refused", "time-out", ...), or
  // gives an empty text when it can.
  explicit Outcome(std::function<std::string()> probe) : probe_(std::move(probe)) {}

  // Records a failed step and prints "ovhost: <step> failed: <detail>" on stderr at once, with
  // the cause the probe finds when the server cannot be reached.
  void Fail(const std::string& step, const std::string& detail);
  // The same for a step the server takes no part in: no cause is looked for.
  void FailWithoutServer(const std::string& step, const std::string& detail);
  bool Failed() const;
  // The closing line: "ovhost: failed: step, step" on stderr or "ovhost: every step succeeded"
  // on stdout.
  void PrintSummary() const;

 private:
  void Record(const std::string& step, const std::string& detail, const std::string& cause);

  std::function<std::string()> probe_;
  mutable std::mutex mutex_;
  std::vector<std::string> failed_;
};

// Raised from a listener's thread; waits on the main thread end early once it is up.
class StopSignal {
 public:
  // Keeps the first reason.
  void Raise(const std::string& reason);
  bool Raised() const { return raised_.load(); }
  std::string Reason() const;

  // Waits on `changed` under `lock` until `done` holds (true), or the deadline passes or the
  // signal is raised (false). Listener threads that raise it do not know `changed`, so the wait
  // looks at the signal between short slices.
  template <typename Done>
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 std::chrono::steady_clock::time_point deadline, Done done) const {
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (Raised() || now >= deadline) return false;
      changed.wait_until(lock, std::min(deadline, now + kSlice));
    }
    return true;
  }
  // The same for a state that changes without a notification: looks at `done` between slices.
  template <typename Done>
  bool PollUntil(std::chrono::steady_clock::time_point deadline, Done done) const {
    std::mutex mutex;
    std::condition_variable unnotified;
    std::unique_lock<std::mutex> lock(mutex);
    return WaitUntil(lock, unnotified, deadline, done);
  }

 private:
  static constexpr std::chrono::milliseconds kSlice{20};

  std::atomic<bool> raised_{false};
  mutable std::mutex mutex_;
  std::string reason_;
};

}  // namespace ovhost
