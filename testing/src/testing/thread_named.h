// A thread of the test's own process found by the name it gave itself (pthread_setname_np), and
// what a thread is blocked in, for a test that watches what one of the code's threads does.
#pragma once

#include <sys/types.h>

#include <string>

namespace ov_testing {

// The id of this process's thread named `name`, as base::ExitStop keeps it; 0 when none is.
pid_t ThreadNamed(const std::string& name);

// Whether this process's thread `id` is blocked in the system call `call` (a SYS_ number) now.
bool ThreadBlockedIn(pid_t id, long call);
// Whether this process's thread `id` has not ended yet.
bool ThreadAlive(pid_t id);

}  // namespace ov_testing
