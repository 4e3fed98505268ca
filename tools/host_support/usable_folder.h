// The data folder a host program is given: made when missing and checked before the component
// that keeps its caches and log there is started, since such a component keeps them in memory, or
// says only that it failed, when it cannot write them.
#pragma once

#include <string>

namespace host_support {

// Makes `folder` (and the folders above it) when missing and checks that this run can write in
// it. False with `problem` naming the folder and the system's reason.
bool PrepareFolder(const std::string& folder, std::string* problem);

}  // namespace host_support
