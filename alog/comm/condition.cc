#include "condition.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread_time.hpp>

void Condition::wait(long millis) {
  boost::unique_lock<boost::mutex> lock(mutex_);
  if (anyway_notify_ == 1) {
    anyway_notify_ = 0;
    return;
  }
  const boost::system_time deadline =
      boost::get_system_time() + boost::posix_time::milliseconds(millis < 0 ? 0 : millis);
  waiters_.fetch_add(1, std::memory_order_acq_rel);
  condition_.timed_wait(lock, deadline);
  waiters_.fetch_sub(1, std::memory_order_acq_rel);
  anyway_notify_ = 0;
}

void Condition::notifyAll(bool in_advance) {
  if (in_advance) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    anyway_notify_ = 1;
  }
  condition_.notify_all();
}
