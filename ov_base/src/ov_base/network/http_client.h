#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "ov_base/network/http_request.h"
#include "ov_base/singleton.h"

namespace OCBASE {
namespace network {

// steadi's one HTTP client: queues requests, hands them to the requestor on a worker thread of
// its own and calls each request's callback on the transfer thread.
class HttpClient : public ov_base::Singleton<HttpClient, ov_base::OVGlobalContext, 0> {
 public:
  HttpClient();
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Installs the WinHTTP requestor (once) and re-arms a client that was stopped.
  void Start();
  void AddRequest(std::shared_ptr<HttpRequest> request);
  // Ends the worker; queued requests are dropped without a callback.
  void NotifyStop();
  // Ends and joins the worker, forgets requests in flight and releases the requestor.
  void Stop();
  void Run();

  // Test seam: the requestor that Start would install.
  void SetRequestorForTesting(const std::shared_ptr<IHttpRequestor>& requestor);

 private:
  using Completion = HttpCompletion;

  void CountDown();
  void JoinWorker();
  void Complete(const std::shared_ptr<HttpRequest>& request,
                const std::shared_ptr<const HttpResponse>& response);

  std::atomic<bool> worker_started_{false};
  std::atomic<int32_t> run_count_{1};
  std::recursive_mutex queue_mutex_;
  std::list<std::shared_ptr<HttpRequest>> list_a_;
  std::list<std::shared_ptr<HttpRequest>> list_b_;
  std::list<std::shared_ptr<HttpRequest>>* incoming_ = &list_a_;
  std::list<std::shared_ptr<HttpRequest>>* working_ = &list_b_;
  std::condition_variable_any wake_;
  std::recursive_mutex wait_mutex_;
  std::mutex requestor_mutex_;
  std::shared_ptr<IHttpRequestor> requestor_;
  std::shared_ptr<IHttpRequestor> requestor_for_testing_;
  bool requestor_installed_ = false;

  std::mutex worker_mutex_;
  std::thread worker_;

  std::recursive_mutex registry_mutex_;
  std::unordered_map<uint64_t, std::pair<std::shared_ptr<HttpRequest>, std::shared_ptr<Completion>>>
      registry_;
};

}  // namespace network
}  // namespace OCBASE
