// One thread running posted closures in order; the stand-in's callback and request threads. Its
// tasks count as the library's work for the process's exit, which stops the thread where it would
// start the next one (base/threading/exit_stop.h), as it stops the kit's own threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vok {
namespace internal {

class TaskThread {
 public:
  explicit TaskThread(std::string name);
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // Queues `task`; false (task dropped) once stopped.
  bool Post(std::function<void()> task);
  // Drops what is still queued, lets the running task end and joins (base::WaitRule); on the
  // thread itself it detaches instead (the loop then ends after the current task).
  void Stop();

 private:
  // Shared with the thread, so a thread detached by a Stop on itself outlives this object safely.
  struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };
  static void Run(const std::shared_ptr<Queue>& queue, const std::string& name);

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace internal
}  // namespace vok
