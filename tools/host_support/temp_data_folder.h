// The data folder a host program makes for itself when it is given none: a new folder under
// $TMPDIR (else /tmp), removed with everything in it when the run ends, so runs leave nothing
// behind.
#pragma once

#include <string>

namespace host_support {

class TempDataFolder {
 public:
  // Makes "<$TMPDIR or /tmp>/<prefix>-XXXXXX", only this user's; when it cannot, path() is
  // empty and error() says why.
  explicit TempDataFolder(const std::string& prefix);
  ~TempDataFolder();
  TempDataFolder(const TempDataFolder&) = delete;
  TempDataFolder& operator=(const TempDataFolder&) = delete;

  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

}  // namespace host_support
