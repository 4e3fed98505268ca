// A service the kit owns and lends. The kit's threads borrow it as shared references (`lent`),
// so it stays alive through whatever they do with it; only the kit's teardown destroys it
// (`destroy`), which waits until every borrowed reference is dropped and then runs the destructor
// on the waiting thread. A borrower that drops the last reference (a task on the service's own
// thread, say) never runs the destructor, which joins that very thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace ovroom {

template <typename Service>
class LentService {
 public:
  LentService() = default;
  explicit LentService(std::shared_ptr<Service> owned)
      : owned_(std::move(owned)), returned_(std::make_shared<Returned>()) {
    if (!owned_) return;
    std::shared_ptr<Returned> returned = returned_;
    lent_ = std::shared_ptr<Service>(owned_.get(), [returned](Service*) { returned->give(); });
  }
  LentService(LentService&&) = default;
  LentService& operator=(LentService&& other) {
    destroy();
    owned_ = std::move(other.owned_);
    returned_ = std::move(other.returned_);
    lent_ = std::move(other.lent_);
    return *this;
  }
  ~LentService() { destroy(); }

  // A borrowed reference; null when there is no service.
  const std::shared_ptr<Service>& lent() const { return lent_; }
  Service* get() const { return lent_.get(); }

  // Waits until no borrowed reference is left, then destroys the service on this thread. Never
  // call it on a thread that may hold a borrowed reference.
  void destroy() {
    if (!owned_) return;
    lent_.reset();
    returned_->wait();
    owned_.reset();
  }

 private:
  // Signalled when the last borrowed reference is dropped.
  struct Returned {
    void give() {
      std::lock_guard<std::mutex> hold(mutex);
      all_back = true;
      back.notify_all();
    }
    void wait() {
      std::unique_lock<std::mutex> lock(mutex);
      back.wait(lock, [&] { return all_back; });
    }
    std::mutex mutex;
    std::condition_variable back;
    bool all_back = false;
  };

  std::shared_ptr<Service> owned_;
  std::shared_ptr<Returned> returned_;
  std::shared_ptr<Service> lent_;
};

}  // namespace ovroom
