#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes an unprivileged user may still write on the file system that holds `path`, measured at
// its nearest existing ancestor (the folder may not exist yet). Computed in 64 bits, so large
// disks are not cut short. nullopt when no ancestor can be measured.
std::optional<uint64_t> AvailableDiskBytes(const std::string& path);

// The nearest existing ancestor of `path` (itself when it exists); empty for a relative path
// without one.
std::string NearestExistingAncestor(const std::string& path);

}  // namespace platform
