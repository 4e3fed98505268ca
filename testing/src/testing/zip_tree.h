// Zip archives packed by the real zip tool from files written into a temp folder.
#pragma once

#include <string>

#include "testing/temp_dir.h"

namespace ov_testing {

class ZipTree {
 public:
  // Writes `contents` to `name` (a relative path, folders made as needed) inside the tree.
  void Add(const std::string& name, const std::string& contents);
  // The archive of every file added, in the order added; `options` go to zip. Empty on failure.
  std::string Pack(const std::string& options = "");

 private:
  TempDir temp_;
  std::string names_;
};

}  // namespace ov_testing
