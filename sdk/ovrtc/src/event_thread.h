// The engine's event thread: runs posted events in order; stopping delivers what is queued. Its
// events count as the library's work for the process's exit, which stops the thread where it would
// start the next one (base/threading/exit_stop.h), as it stops the kit's own threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ovrtc {
namespace internal {

class EventThread {
 public:
  EventThread();
  ~EventThread();
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;

  // False (event dropped) once stopping.
  bool Post(std::function<void()> event);
  // Waits until what was queued before the call has run; false once stopped.
  bool Flush();
  // Runs every queued event, then joins. Called on the thread itself it only stops the queue.
  void Stop();
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> events_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace internal
}  // namespace ovrtc
