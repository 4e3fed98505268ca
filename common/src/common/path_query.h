// Paths the kernel hands back into a caller's buffer, read whole whatever their length: a link's
// target and the current folder. readlink cuts a target to the buffer without a word; these grow
// the buffer until the answer fits.
#pragma once

#include <optional>
#include <string>

namespace common {

// The target of the symbolic link `name` in the folder open on `folder` (AT_FDCWD: the current
// folder; ignored for an absolute `name`); nullopt with errno set when it cannot be read.
std::optional<std::string> ReadLinkTargetAt(int folder, const std::string& name);

// The same for the link at `path`.
std::optional<std::string> ReadLinkTarget(const std::string& path);

// The current folder, however long; nullopt with errno set when it is gone or cannot be named.
std::optional<std::string> CurrentFolder();

}  // namespace common
