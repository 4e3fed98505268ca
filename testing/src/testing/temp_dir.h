#pragma once

#include <string>

namespace ov_testing {

// Who may reach a temp folder.
enum class TempDirAccess {
  // Only this user, under $TMPDIR (the build points it at a per-test folder).
  kOwner,
  // Every user may enter it and run programs from it, but not write to it: under /tmp, since the
  // per-test $TMPDIR may lie where other users cannot go. For tests that run a child as another
  // user (root dropping to "nobody").
  kEveryUser,
};

// A fresh folder, removed with everything in it when this goes away.
class TempDir {
 public:
  explicit TempDir(TempDirAccess access = TempDirAccess::kOwner);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string Child(const std::string& name) const;
  // Whether programs may run from this folder (a noexec mount forbids it).
  bool AllowsPrograms() const;
  // Copies the file at `path` into this folder under its own name, with its permission bits, and
  // gives the copy's path: in a kEveryUser folder another user reaches a program or a file whose
  // own folder is out of their reach (a build tree in a folder only its owner may enter).
  std::string CopyIn(const std::string& path) const;

 private:
  std::string path_;
};

// Writes `contents` to `path`, replacing it; returns false on failure.
bool WriteFile(const std::string& path, const std::string& contents);
// Reads the whole file; returns false when it cannot be read.
bool ReadFile(const std::string& path, std::string* contents);
// The whole file, or empty when it cannot be read (for tests where a missing file and an empty
// one mean the same).
std::string FileContents(const std::string& path);

}  // namespace ov_testing
