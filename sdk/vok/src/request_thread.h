// The thread a stand-in's requests run on, one after another, as the SDK's own network thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "standin_http.h"
#include "task_thread.h"

namespace vok {
namespace internal {

// Runs posted requests in order. Stopping it ends the exchange under way at once, as an
// unanswered one, keeps every later exchange from starting and drops the requests still queued,
// so letting the SDK go never waits for a slow or silent server (the transport's own limit is
// 15 s). An owner that takes its callback thread away before it stops this one drops what an
// ended request would report.
class RequestThread {
 public:
  // A request; its exchanges carry `abort`, which Stop fires.
  using Task = std::function<void(TransferAbort* abort)>;

  explicit RequestThread(std::string name);
  ~RequestThread();
  RequestThread(const RequestThread&) = delete;
  RequestThread& operator=(const RequestThread&) = delete;

  // Queues `task`; false (task dropped) once stopped.
  bool Post(Task task);
  // The transfer handle of the request thread whose task calls: its exchanges follow one another,
  // so they share its TLS connection and name caches. It goes with the RequestThread and its
  // queued tasks, never with the thread, whose end no exit waits for.
  static HttpClient& Client();
  // Ends the exchange under way, drops what is queued and joins, as TaskThread::Stop does.
  void Stop();

 private:
  // Shared with the queued tasks, so an exchange never outlives the abort it carries.
  std::shared_ptr<TransferAbort> abort_;
  std::shared_ptr<HttpClient> client_;
  TaskThread thread_;
};

}  // namespace internal
}  // namespace vok
