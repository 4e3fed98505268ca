/*
 * Helpers that let a test thread wait for HTTP completions that arrive on another thread.
 * Callback() hands out a function that records into a State under its lock and signals the
 * condition variable; the waiting methods sleep on that variable with a time limit. The State is
 * shared between the helper and its callbacks, so a completion that arrives after the helper is
 * gone still writes to live memory.
 */
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "net/http/curl_http_request.h"

namespace net {
namespace testing_util {

// What one completion delivered, and where it ran.
struct Outcome {
  std::string headers;
  std::string body;
  bool success = false;
  // Stays -1 until a completion arrives, so an unset outcome differs from a delivered code of 0.
  int code = -1;
  std::string thread_name;
};

// Collects one request's completion; waits for it with a bound.
class CompletionWaiter {
 public:
  HttpCompletionCallback Callback() {
    auto self = state_;
    return [self](std::shared_ptr<std::string> headers, std::shared_ptr<std::string> body,
                  bool success, int code) {
      // Zeroed first, so the name is an empty string if the lookup fails.
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof(name));
      std::lock_guard<std::mutex> hold(self->lock);
      // Counts each call, while the outcome keeps only the latest, so a test can notice a request
      // that completes twice.
      ++self->count;
      // A null string is stored as empty; the outcome does not tell the two apart.
      self->outcome.headers = headers ? *headers : "";
      self->outcome.body = body ? *body : "";
      self->outcome.success = success;
      self->outcome.code = code;
      self->outcome.thread_name = name;
      self->changed.notify_all();
    };
  }

  bool Wait(int timeout_ms = 20000) {
    std::unique_lock<std::mutex> hold(state_->lock);
    // The predicate is checked before sleeping, so a completion that came before the wait is not
    // missed. On timeout the result is false.
    return state_->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                    [&] { return state_->count > 0; });
  }

  Outcome outcome() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->outcome;
  }
  int count() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->count;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    Outcome outcome;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Counts completions of many requests.
class CompletionCounter {
 public:
  HttpCompletionCallback Callback() {
    auto self = state_;
    return [self](std::shared_ptr<std::string>, std::shared_ptr<std::string>, bool success, int) {
      std::lock_guard<std::mutex> hold(self->lock);
      ++self->count;
      if (success) ++self->succeeded;
      self->changed.notify_all();
    };
  }
  bool WaitFor(int count, int timeout_ms = 30000) {
    std::unique_lock<std::mutex> hold(state_->lock);
    // The count is never reset, so the target is a running total: after 5 completions, waiting for
    // 3 returns at once.
    return state_->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                    [&] { return state_->count >= count; });
  }
  int count() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->count;
  }
  int succeeded() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->succeeded;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    int succeeded = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testing_util
}  // namespace net
