#pragma once

#include <cstddef>
#include <string>

#include "testing/temp_dir.h"

namespace ov_testing {

// A tmpfs of a few pages mounted on a fresh temp folder, for tests of a full disk. Mounting needs
// root (and a system that lets it mount); otherwise nothing is mounted and skip_reason() says
// why. Unmounted, with all it holds, when this goes away.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& skip_reason() const { return skip_reason_; }
  std::string Child(const std::string& name) const { return folder_.Child(name); }
  // Fills the file system with one file until at most `left` bytes stay free; false on failure.
  bool FillLeaving(size_t left) const;

 private:
  TempDir folder_;
  bool mounted_ = false;
  std::string skip_reason_;
};

}  // namespace ov_testing
