/*
 * Runs queued requests on one thread, lending each the shared transfer handle and the abort that
 * Stop fires.
 */
#include "request_thread.h"

#include <utility>

namespace vok {
namespace internal {

namespace {

thread_local HttpClient* t_client = nullptr;  // during a task

}  // namespace

RequestThread::RequestThread(std::string name)
    : abort_(std::make_shared<TransferAbort>()),
      client_(std::make_shared<HttpClient>()),
      thread_(std::move(name)) {}

RequestThread::~RequestThread() { Stop(); }

bool RequestThread::Post(Task task) {
  return thread_.Post([task = std::move(task), abort = abort_, client = client_] {
    t_client = client.get();
    task(abort.get());
    t_client = nullptr;
  });
}

HttpClient& RequestThread::Client() { return *t_client; }

void RequestThread::Stop() {
  // The abort comes first, or the join would wait for the exchange under way to finish by itself.
  abort_->Abort();
  thread_.Stop();
}

}  // namespace internal
}  // namespace vok
