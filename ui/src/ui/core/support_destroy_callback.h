// An ordered list of closures that run, in order, when their owner goes. The window is its only
// user in the UI library.
#pragma once

#include <functional>
#include <vector>

namespace obase {

class SupportDestroyCallback {
 public:
  SupportDestroyCallback() = default;
  SupportDestroyCallback(const SupportDestroyCallback&) = delete;
  SupportDestroyCallback& operator=(const SupportDestroyCallback&) = delete;
  virtual ~SupportDestroyCallback();

  void AddDestroyCallback(const std::function<void()>& callback) {
    destroy_callbacks_.push_back(callback);
  }

 private:
  std::vector<std::function<void()>> destroy_callbacks_;
};

}  // namespace obase
