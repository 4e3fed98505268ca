// One answer of the kit that ovhost's main thread waits for: a code and a text. Made shared and
// handed to the kit's completion, which may still come after the wait gave up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace ovhost {

class Answer {
 public:
  void Set(int code, const std::string& text) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      code_ = code;
      text_ = text;
      set_ = true;
    }
    changed_.notify_all();
  }
  // False when none came within `limit`.
  bool Wait(std::chrono::seconds limit, int* code, std::string* text) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return set_; })) return false;
    *code = code_;
    *text = text_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int code_ = 0;
  std::string text_;
  bool set_ = false;
};

}  // namespace ovhost
