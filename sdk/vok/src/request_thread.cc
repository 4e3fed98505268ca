#include "request_thread.h"

#include <utility>

namespace vok {
namespace internal {

RequestThread::RequestThread(std::string name)
    : abort_(std::make_shared<TransferAbort>()), thread_(std::move(name)) {}

RequestThread::~RequestThread() { Stop(); }

bool RequestThread::Post(Task task) {
  return thread_.Post([task = std::move(task), abort = abort_] { task(abort.get()); });
}

void RequestThread::Stop() {
  abort_->Abort();
  thread_.Stop();
}

}  // namespace internal
}  // namespace vok
