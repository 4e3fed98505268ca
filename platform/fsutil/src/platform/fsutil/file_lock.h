#pragma once

#include <chrono>

namespace platform {

// How long a machine-wide lock is waited for: every local user can open such a lock file, so
// any of them could hold it forever.
constexpr std::chrono::milliseconds kMachineLockTimeout{10000};

// Takes an exclusive flock on `fd`, waiting at most `timeout`. False when the time is up (errno
// is then ETIMEDOUT) or flock fails otherwise.
bool LockExclusiveWithin(int fd, std::chrono::milliseconds timeout);

}  // namespace platform
