/*
 * Passes queued requests from any calling thread to the requestor and brings each answer back to
 * the request's callback. AddRequest fills one list; Run, on the worker thread, drains the other
 * and swaps the two when its own is empty; Complete runs when the requestor calls the completion.
 * run_count_ decides whether the client lives: below 1 the worker ends, and Start has to re-arm
 * it. The registry holds a request with its completion from just before the hand-over until the
 * answer or Stop.
 */
#include "ov_base/network/http_client.h"

#include "ov_base/network/http_request_win.h"

namespace OCBASE {
namespace network {

HttpClient::HttpClient() = default;

HttpClient::~HttpClient() {
  // The worker uses this object's members, so it has to end before they are destroyed.
  CountDown();
  JoinWorker();
}

void HttpClient::SetRequestorForTesting(const std::shared_ptr<IHttpRequestor>& requestor) {
  std::lock_guard<std::mutex> lock(requestor_mutex_);
  requestor_for_testing_ = requestor;
}

void HttpClient::Start() {
  // A client stopped by an earlier environment dispatches again: its worker has ended (it is
  // joined here) and the count and start flag are re-armed. Requests added while it was stopped
  // are dropped, never dispatched by the new worker.
  if (run_count_ < 1) {
    JoinWorker();
    {
      std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
      incoming_->clear();
      working_->clear();
    }
    run_count_ = 1;
    worker_started_ = false;
  }
  std::lock_guard<std::mutex> lock(requestor_mutex_);
  // An installed requestor stays in use until Stop or the end of Run clears the flag.
  if (requestor_installed_) return;
  requestor_ = requestor_for_testing_ ? requestor_for_testing_ : std::make_shared<HttpRequestWin>();
  requestor_installed_ = true;
}

void HttpClient::AddRequest(std::shared_ptr<HttpRequest> request) {
  if (!worker_started_) {
    std::lock_guard<std::mutex> lock(worker_mutex_);
    // Checked again under the lock so that only one of several racing callers creates the thread.
    // Assigning over a joinable std::thread would terminate the process, hence the second
    // condition.
    if (!worker_started_ && !worker_.joinable()) {
      worker_ = std::thread([this] { Run(); });
      worker_started_ = true;
    }
  }
  // A null request queues nothing, though it may already have started the worker.
  if (!request) return;
  {
    std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
    incoming_->push_back(request);
    if (auto* user = dynamic_cast<HttpRequestUser*>(request.get())) user->state = 1;
  }
  // Taking the wait mutex keeps the notice from falling between the worker's test of its condition
  // and its going to sleep, where it would be lost.
  std::lock_guard<std::recursive_mutex> lock(wait_mutex_);
  wake_.notify_one();
}

void HttpClient::CountDown() {
  int32_t count = run_count_;
  while (count > 0) {
    // A failed exchange reloads count with the current value and a successful one steps it down,
    // so 2 goes to 1 and then 0, and never below.
    if (run_count_.compare_exchange_weak(count, count - 1)) --count;
  }
  std::lock_guard<std::recursive_mutex> lock(wait_mutex_);
  wake_.notify_all();
}

void HttpClient::NotifyStop() { CountDown(); }

void HttpClient::Stop() {
  // The worker ends first so that it cannot register or hand over more requests while the registry
  // and the requestor are being released.
  CountDown();
  JoinWorker();
  {
    std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
    registry_.clear();
  }
  // Declared outside the locked block so that the requestor is destroyed after requestor_mutex_ is
  // free.
  std::shared_ptr<IHttpRequestor> released;
  {
    std::lock_guard<std::mutex> lock(requestor_mutex_);
    released.swap(requestor_);
    requestor_installed_ = false;
  }
  // The last reference ends the pool: running transfers finish and call back first.
}

void HttpClient::JoinWorker() {
  std::lock_guard<std::mutex> lock(worker_mutex_);
  if (!worker_.joinable()) return;
  // A thread cannot join itself, so a call that arrives on the worker detaches it instead.
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

void HttpClient::Run() {
  // A stop that came before this thread got going stays in force.
  int32_t count = run_count_;
  // The running worker adds its own count, normally 1 to 2, which is why CountDown goes all the
  // way to 0 instead of subtracting once. A count of 0 is left alone.
  while (count >= 1 && !run_count_.compare_exchange_weak(count, count + 1)) {
  }
  while (run_count_ >= 1) {
    {
      std::unique_lock<std::recursive_mutex> lock(wait_mutex_);
      // The predicate takes the queue mutex while the wait mutex is held; code that holds the
      // queue mutex must not then wait for the wait mutex, or the two could deadlock.
      wake_.wait(lock, [this] {
        if (run_count_ < 1) return true;
        std::lock_guard<std::recursive_mutex> queue_lock(queue_mutex_);
        return !working_->empty() || !incoming_->empty();
      });
    }
    if (run_count_ < 1) break;
    std::shared_ptr<HttpRequest> request;
    {
      std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
      // Swapping the pointers takes over the whole backlog at once and keeps its order of arrival.
      if (working_->empty()) std::swap(working_, incoming_);
      if (working_->empty()) continue;
      request = working_->front();
    }
    if (run_count_ < 1) break;
    auto completion = std::make_shared<Completion>(
        [this, request](const std::shared_ptr<const HttpResponse>& response) {
          Complete(request, response);
        });
    {
      std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
      // Registered before the hand-over, because the answer can arrive on another thread before
      // Request returns.
      registry_[request->id] = std::make_pair(request, completion);
    }
    std::shared_ptr<IHttpRequestor> requestor;
    {
      std::lock_guard<std::mutex> lock(requestor_mutex_);
      // The copy lets the call below run without holding requestor_mutex_.
      requestor = requestor_;
    }
    if (requestor) {
      try {
        requestor->Request(request, *completion);
      } catch (...) {
        // A stopped pool refuses work; the request stays registered and unanswered.
      }
    }
    std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
    if (run_count_ < 1) break;
    // New requests go to the incoming list, so the front is still the request handled in this
    // round.
    working_->pop_front();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
    incoming_->clear();
    working_->clear();
  }
  std::lock_guard<std::mutex> lock(requestor_mutex_);
  requestor_installed_ = false;
}

void HttpClient::Complete(const std::shared_ptr<HttpRequest>& request,
                          const std::shared_ptr<const HttpResponse>& response) {
  // A null response leaves the defaults: ok false, status 0 and an empty body.
  auto answer = std::make_shared<HttpResponseUser>();
  answer->request = request.get();
  if (response) {
    answer->ok = response->ok;
    answer->headers = response->headers;
    answer->status = response->status;
    answer->body = response->body;
  }
  std::pair<std::shared_ptr<HttpRequest>, std::shared_ptr<Completion>> entry;
  {
    std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
    auto found = registry_.find(request->id);
    if (found != registry_.end()) {
      // Moved out under the lock but released when the method returns, so nothing is destroyed
      // while the registry is locked. The callback below runs even if Stop has already cleared the
      // entry.
      entry = std::move(found->second);
      registry_.erase(found);
    }
  }
  auto* user = dynamic_cast<HttpRequestUser*>(request.get());
  if (user && user->callback) {
    try {
      user->callback(this, answer, 0);
    } catch (...) {
      // A callback's failure stays on the transfer thread.
    }
  }
}

}  // namespace network
}  // namespace OCBASE
