#include "kit/kit_lock.h"

#include <utility>
#include <vector>

namespace ovroom {
namespace kit_lock {

namespace {

struct QueuedCall {
  const void* owner;
  std::function<void()> call;
};

struct Queues {
  std::vector<QueuedCall> pending;
  std::vector<std::vector<QueuedCall>*> running;  // batches being made, innermost last
};

Queues& ThisThreadQueues() {
  static thread_local Queues queues;
  return queues;
}

std::atomic<uint64_t> g_calls_under_lock{0};

}  // namespace

void QueueHostCall(const void* owner, std::function<void()> call) {
  ThisThreadQueues().pending.push_back({owner, std::move(call)});
  ThisThread().queued = true;
}

void DropQueued(const void* owner) {
  Queues& queues = ThisThreadQueues();
  auto drop = [&](std::vector<QueuedCall>& calls) {
    for (QueuedCall& queued : calls) {
      if (queued.owner == owner) queued.call = nullptr;
    }
  };
  drop(queues.pending);
  for (std::vector<QueuedCall>* batch : queues.running) drop(*batch);
}

void MakeQueuedCalls() {
  // The batch is made in order; a call in it that queues calls of its own (under a kit lock of a
  // call into the kit it makes) has them made on its own last release, inside it, as they would
  // have been made had nothing been queued.
  Queues& queues = ThisThreadQueues();
  std::vector<QueuedCall> batch;
  batch.swap(queues.pending);
  ThisThread().queued = false;
  queues.running.push_back(&batch);
  ++ThisThread().making;
  struct Done {
    Queues& queues;
    ~Done() {
      queues.running.pop_back();
      --ThisThread().making;
    }
  } done{queues};
  for (QueuedCall& queued : batch) {
    std::function<void()> call = std::move(queued.call);
    queued.call = nullptr;
    if (call) call();
  }
}

void CountHostCallUnderLock() { g_calls_under_lock.fetch_add(1, std::memory_order_relaxed); }

uint64_t HostCallsUnderKitLock() { return g_calls_under_lock.load(std::memory_order_relaxed); }

}  // namespace kit_lock
}  // namespace ovroom
