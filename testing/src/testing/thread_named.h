// A thread of the test's own process found by the name it gave itself (pthread_setname_np), for a
// test that watches what one of the code's threads does.
#pragma once

#include <sys/types.h>

#include <string>

namespace ov_testing {

// The id of this process's thread named `name`, as base::ExitStop keeps it; 0 when none is.
pid_t ThreadNamed(const std::string& name);

}  // namespace ov_testing
