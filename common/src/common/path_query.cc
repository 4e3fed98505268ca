#include "common/path_query.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

namespace common {

std::optional<std::string> ReadLinkTargetAt(int folder, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(folder, name.c_str(), &target[0], target.size());
    if (length < 0) return std::nullopt;
    // A target that fills the buffer may have been cut: only a shorter answer is whole.
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

std::optional<std::string> ReadLinkTarget(const std::string& path) {
  return ReadLinkTargetAt(AT_FDCWD, path);
}

std::optional<std::string> CurrentFolder() {
  // glibc sizes the answer itself, and names a folder deeper than PATH_MAX too.
  const std::unique_ptr<char, decltype(&free)> folder(getcwd(nullptr, 0), &free);
  if (!folder) return std::nullopt;
  return std::string(folder.get());
}

}  // namespace common
