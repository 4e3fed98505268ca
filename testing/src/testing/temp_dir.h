#pragma once

#include <string>

namespace ov_testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when this goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string Child(const std::string& name) const;

 private:
  std::string path_;
};

// Writes `contents` to `path`, replacing it; returns false on failure.
bool WriteFile(const std::string& path, const std::string& contents);
// Reads the whole file; returns false when it cannot be read.
bool ReadFile(const std::string& path, std::string* contents);

}  // namespace ov_testing
