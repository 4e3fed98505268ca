// Threads told to end that their stopper does not wait for: each is joined later by a thread that
// may wait (the next start, or the clean-up), so ending one never stalls the caller that ended it.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

namespace vok {
namespace internal {

class StoppedThreads {
 public:
  void Add(std::thread thread);
  // Joins those added so far (base::WaitRule); one that is the calling thread is detached instead.
  void JoinAll();

 private:
  std::mutex mutex_;  // a leaf: nothing else is locked under it
  std::vector<std::thread> threads_;
};

}  // namespace internal
}  // namespace vok
