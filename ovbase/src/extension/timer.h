#pragma once

#include <functional>

#include "base/time.h"
#include "base/timer/timer.h"

namespace obase {

// A one-shot timer started with a plain function object.
class OneShotTimer : public base::OneShotTimer {
 public:
  using base::OneShotTimer::Start;
  void Start(base::TimeDelta delay, const std::function<void()>& task);
};

}  // namespace obase
