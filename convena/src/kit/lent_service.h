// A service the kit owns and lends. The kit's threads borrow it as shared references (`lent`),
// so it stays alive through whatever they do with it; only the kit's teardown destroys it
// (`destroy`), which waits until every borrowed reference is dropped and then runs the destructor
// on the waiting thread. A borrower that drops the last reference (a task on the service's own
// thread, say) never runs the destructor, which joins that very thread.
//
// A service with handlers of its own derives from `Lendable`: its `Lending` holds the weak side of
// the lent reference and is the one switch that stops them when the kit lets the service go. A
// run on a thread the service neither owns nor joins borrows through it (BorrowedCallback); a run
// on the service's own thread, which its destructor joins, only asks it (OwnThreadCallback).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/threading/wait_rule.h"

namespace ovroom {

// A seam for tests: called on the thread where a moment of lending comes, with the service it
// concerns (its most derived object).
using LendingHook = std::function<void(const void* service)>;

namespace lent_service_internal {

enum class Moment {
  kWait,  // a let-go starts waiting for borrowed references, under the wait's lock
  kRun,   // a borrowed run holds the service, right before its handler
  kGone,  // a let-go destroyed the service, right after its destructor (the address is stale)
};

inline std::shared_ptr<const LendingHook>& Hook(Moment moment) {
  static auto* const hooks = new std::shared_ptr<const LendingHook>[3];  // never destroyed
  return hooks[static_cast<int>(moment)];
}

inline void SetHook(Moment moment, LendingHook hook) {
  std::atomic_store(&Hook(moment), hook ? std::make_shared<const LendingHook>(std::move(hook))
                                        : std::shared_ptr<const LendingHook>());
}

inline void CallHook(Moment moment, const void* service) {
  if (std::shared_ptr<const LendingHook> hook = std::atomic_load(&Hook(moment))) (*hook)(service);
}

}  // namespace lent_service_internal

// For tests that see a let-go wait for borrowed references; the hook must not block. Empty: none.
inline void SetLentWaitHookForTesting(LendingHook hook) {
  lent_service_internal::SetHook(lent_service_internal::Moment::kWait, std::move(hook));
}

// For tests that see a let-go destroy its service; the hook must not block. Empty: none.
inline void SetLentGoneHookForTesting(LendingHook hook) {
  lent_service_internal::SetHook(lent_service_internal::Moment::kGone, std::move(hook));
}

// The weak side of a service's lent reference. It outlives the service, so a handler still
// queued on a foreign thread may ask it at any time.
class Lending {
 public:
  // A borrowed reference while the kit lends the service: null before it is lent and from the
  // moment the kit lets it go, even while earlier borrowers still hold theirs.
  std::shared_ptr<void> borrow() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return lent_.lock();
  }
  // True from the moment the kit lets the service go; false before it is lent, too, so the
  // service's own thread runs what its constructor posted.
  bool withdrawn() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return withdrawn_;
  }

 private:
  template <typename Service>
  friend class LentService;

  void lend(std::weak_ptr<void> lent) {
    std::lock_guard<std::mutex> hold(mutex_);
    lent_ = std::move(lent);
  }
  void withdraw() {
    std::lock_guard<std::mutex> hold(mutex_);
    lent_.reset();
    withdrawn_ = true;
  }

  mutable std::mutex mutex_;
  std::weak_ptr<void> lent_;
  bool withdrawn_ = false;
};

// A service whose handlers borrow it through its lending; LentService lends it there.
class Lendable {
 public:
  virtual ~Lendable() = default;
  const std::shared_ptr<Lending>& lending() const { return lending_; }

 private:
  const std::shared_ptr<Lending> lending_ = std::make_shared<Lending>();
};

template <typename Service>
class LentService {
 public:
  LentService() = default;
  explicit LentService(std::shared_ptr<Service> owned)
      : owned_(std::move(owned)), returned_(std::make_shared<Returned>()) {
    if (!owned_) return;
    std::shared_ptr<Returned> returned = returned_;
    lent_ = std::shared_ptr<Service>(owned_.get(), [returned](Service*) { returned->give(); });
    if (const auto* lendable = dynamic_cast<const Lendable*>(owned_.get())) {
      lending_ = lendable->lending();
      lending_->lend(lent_);
    }
  }
  LentService(LentService&&) = default;
  LentService& operator=(LentService&& other) {
    destroy();
    owned_ = std::move(other.owned_);
    returned_ = std::move(other.returned_);
    lent_ = std::move(other.lent_);
    lending_ = std::move(other.lending_);
    return *this;
  }
  ~LentService() { destroy(); }

  // A borrowed reference, counted as the calling thread's until its last copy goes; null when
  // there is no service.
  std::shared_ptr<Service> lent() const {
    if (!lent_) return nullptr;
    const std::thread::id thread = std::this_thread::get_id();
    returned_->take(thread);
    return std::shared_ptr<Service>(
        lent_.get(), [returned = returned_, thread](Service*) { returned->giveBack(thread); });
  }
  Service* get() const { return lent_.get(); }

  // Waits until no borrowed reference is left, then destroys the service on this thread. Never
  // call it on a thread that may hold a borrowed reference: the wait rule runs a teardown only on
  // a thread in no kit call, report or job and on no kit thread, where borrowers hold theirs.
  void destroy() {
    if (!owned_) return;
    if (lending_) lending_->withdraw();
    lent_.reset();
    const void* const service = dynamic_cast<const void*>(owned_.get());
    returned_->wait(service);
    owned_.reset();
    lent_service_internal::CallHook(lent_service_internal::Moment::kGone, service);
  }

 private:
  // Signalled when the last borrowed reference is dropped: the lent one's copies (the borrowed
  // runs') and each reference `lent` handed out, by the thread that asked for it.
  struct Returned {
    void give() {
      std::lock_guard<std::mutex> hold(mutex);
      lent_back = true;
      back.notify_all();
    }
    void take(std::thread::id thread) {
      std::lock_guard<std::mutex> hold(mutex);
      out.push_back(thread);
    }
    void giveBack(std::thread::id thread) {
      std::lock_guard<std::mutex> hold(mutex);
      out.erase(std::find(out.begin(), out.end(), thread));
      back.notify_all();
    }
    void wait(const void* service) {
      base::WaitRule::WaitUntil(mutex, back, [&] {
        if (lent_back && out.empty()) return true;
        lent_service_internal::CallHook(lent_service_internal::Moment::kWait, service);
        return false;
      });
    }
    std::mutex mutex;
    std::condition_variable back;
    bool lent_back = false;
    std::vector<std::thread::id> out;  // one entry per reference `lent` handed out
  };

  std::shared_ptr<Service> owned_;
  std::shared_ptr<Returned> returned_;
  std::shared_ptr<Service> lent_;
  std::shared_ptr<Lending> lending_;
};

}  // namespace ovroom
