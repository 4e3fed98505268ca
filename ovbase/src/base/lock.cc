/*
 * Forwards to a recursive mutex; Acquire blocks while another thread owns it.
 */
#include "base/lock.h"

namespace base {

Lock::Lock() = default;
Lock::~Lock() = default;

void Lock::Acquire() { mutex_.lock(); }

void Lock::Release() { mutex_.unlock(); }

}  // namespace base
