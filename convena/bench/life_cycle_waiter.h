// A meeting life-cycle listener the kit benchmarks wait on: the last report by name, and when it
// came.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "iov_room_service.h"

namespace convena_bench {

class LifeCycleWaiter : public ovroom::IOVRoomLifeCycleListener {
 public:
  using Clock = std::chrono::steady_clock;

  void onRoomEnded() override { Report("ended"); }
  void onRoomConnecting() override {}
  void onRoomConnected() override { Report("connected"); }
  void onRoomJoinFailed(int) override { Report("failed"); }
  void onRoomLeft() override {}
  void onRoomDisconnected(int) override {}
  void onRoomConnectionLost() override {}
  void onRoomReconnected() override {}
  void onRoomReconnectFailed() override {}

  // True once `name` was the last report within two minutes; false on a failed join or the
  // time-out. `when` (when given) gets the moment of that report.
  bool Wait(const std::string& name, Clock::time_point* when = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(120),
                           [&] { return last_ == name || last_ == "failed"; }) ||
        last_ != name)
      return false;
    if (when) *when = at_;
    return true;
  }

 private:
  void Report(const std::string& name) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> hold(mutex_);
    last_ = name;
    at_ = now;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string last_;
  Clock::time_point at_;
};

}  // namespace convena_bench
