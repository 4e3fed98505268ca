#pragma once

#include <chrono>
#include <functional>

namespace ov_testing {

// How long a test waits for what another thread or process does before it gives up.
inline constexpr std::chrono::milliseconds kWaitLimit{10000};

// Checks `done` until it holds or `limit` passes, letting other threads run in between; returns
// whether it held. `done` is checked once more at the deadline.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);

}  // namespace ov_testing
