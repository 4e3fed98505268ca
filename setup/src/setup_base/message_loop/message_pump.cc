/*
 * Turns a due time into whole milliseconds for a system wait: 1,200 microseconds left gives 2, not
 * 1.
 */
#include "setup_base/message_loop/message_pump.h"

#include <cmath>

namespace obase {
inline namespace vokinst {

std::int64_t MessagePump::DelayUntil(const TimeTicks& due) {
  if (due.is_null()) return -1;
  double ms = std::ceil(static_cast<double>((due - TimeTicks::Now()).InMicroseconds()) / 1000.0);
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace vokinst
}  // namespace obase
